#pragma once

#include "commands/dvPhotoServices.h"

#include <memory>

class CztWQProgramObjects;

// The photo commands' services over the program: the capture wizard's state and its resubmission of
// the open project.
std::unique_ptr<CdvPhotoServices_Itf> ZtMakePhotoServices(CztWQProgramObjects& objects);
