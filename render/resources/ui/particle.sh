#!/bin/sh
# Makes particle.png, the splats' round mask: white, opaque at the centre and fading to transparent
# at the edge. Run from this folder with ImageMagick.
convert -size 64x64 radial-gradient:white-none -define png:color-type=6 particle.png
