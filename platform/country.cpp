#include "platform/country.h"
