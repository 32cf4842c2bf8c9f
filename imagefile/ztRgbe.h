#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Radiance RGBE pictures: a text header ("#?" and a program type, key=value lines, an empty line,
// "-Y height +X width"), then rows from the top of four bytes per pixel (R, G, B and a shared
// exponent), rows of 8 to 32767 pixels run-length encoded channel by channel. Numbers in the header
// are read and written in the C locale. Every routine returns 0 or, after one line on standard
// error, -1.

inline constexpr int kRgbeValidProgramType = 1;
inline constexpr int kRgbeValidGamma = 2;
inline constexpr int kRgbeValidExposure = 4;

// The standard header keys.
struct RgbeHeaderInfo {
    int valid = 0;             // kRgbeValid* bits
    char programtype[16] = {}; // after "#?"
    float gamma = 1.0f;
    float exposure = 1.0f;
};

// The focal keys of our own that a header may carry, all 0 (and the camera empty) when absent.
struct RgbeFocalInfo {
    float equivalent35 = 0.0f;          // "35MM_EQUIV="
    float focalLength = 0.0f;           // "FOCAL_LENGTH=", mm
    float focalPlaneXResolution = 0.0f; // "FOCAL_PLANE_XRESOLUTION=", pixels per unit along the width
    std::int16_t resolutionUnit = 0;    // "FOCAL_PLANE_RESOLUTIONUNIT=", the EXIF unit code
    std::string camera;                 // "CAMERA=", the rest of the line
};

// Reads the header from the file's current position; width and height are positive on success.
int ReadRgbeHeader(std::FILE* file, int& width, int& height, RgbeHeaderInfo* info, RgbeFocalInfo* focal);
// The program type is "RGBE" unless info names one; gamma and exposure when info marks them valid.
int WriteRgbeHeader(std::FILE* file, int width, int height, const RgbeHeaderInfo* info);
// rows rows of width pixels, as red, green, blue floats.
int ReadRgbePixels(std::FILE* file, float* data, int width, int rows);
int WriteRgbePixels(std::FILE* file, const float* data, int width, int rows);
