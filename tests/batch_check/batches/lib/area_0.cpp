// A batch as the build writes it: the sources below meet in one translation unit.
#include "area/first.cpp"
#include "area/second.cpp"
