#pragma once
#include "launchers/XLuaGameLauncher.h"
