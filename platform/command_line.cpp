#include "platform/command_line.h"
