// Small value types that live in App fields but belong to later modules.
#pragma once

#include "image/iso_info.h"
