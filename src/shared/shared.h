#pragma once
// One include for what every layer uses from the shared layer: the channel
// records, the settings store and recent lists, and the installation paths.
#include "shared/program/config.h"
#include "shared/program/resources.h"
#include "shared/records/channel.h"
