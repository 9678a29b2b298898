#pragma once
#include "sdk/GameModels.h"
