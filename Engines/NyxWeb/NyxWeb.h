#pragma once
// NyxWeb: the whole public interface of the library.
#include "NyxWebAPI.h"
#include "LibraryStartup.h"
