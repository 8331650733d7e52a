#include "nls/case_tables.h"
