// The loader's file type table (adplug.cpp) is left out, and with it this pointer,
// which every player reads: the page has no song database.
#include <adplug/adplug.h>

CAdPlugDatabase* CAdPlug::database = nullptr;
