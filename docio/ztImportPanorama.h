#pragma once

#include <string>

class CztDatabase;
class CztmlAnimationPath;

// The key frames of an animation path, each added with a new id. False, with a reason, when the
// path or one of its frames is missing or the database takes no more key frames.
bool ZtImportKeyFrames(CztDatabase& database, const CztmlAnimationPath* path, std::string& reason);
