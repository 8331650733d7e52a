#include "dump/driver.h"
