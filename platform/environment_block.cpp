#include "platform/environment_block.h"
