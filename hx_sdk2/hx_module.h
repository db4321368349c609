// Everything a module's source includes.
#pragma once

#include "hx_export.h"
#include "hx_gui_base.h"
#include "hx_module_base.h"
#include "hx_module_class.h"
#include "hx_pin.h"
#include "hx_pin_table.h"
#include "hx_platform.h"
#include "hx_records.h"
#include "hx_runtime.h"
