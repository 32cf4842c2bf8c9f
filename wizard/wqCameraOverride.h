#pragma once

#include <istream>
#include <string>
#include <string_view>
#include <vector>

// The camera override file: "cameradb.txt" in the working folder, one "model,crop[,flag]" a line,
// read over the built-in camera table so that its entries win.

// The fields of a line: the runs of characters between commas; commas in a row or at either end
// make no empty field.
std::vector<std::string> ZtSplitCameraLine(std::string_view line);

// Reads every line of the stream into the camera table (empty lines and "#" comments skipped, lines
// of another field count than two or three ignored); the number of entries written. Numbers are
// read as in the C locale whatever the process's locale; models are UTF-8.
int ZtReadCameraOverrides(std::istream& in);

// Builds the built-in camera table, then reads the file when it opens; the number of entries
// written from the file (0 without one).
int ZtLoadCameraTable(const std::string& path = "cameradb.txt");
