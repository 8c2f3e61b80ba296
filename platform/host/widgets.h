#pragma once
// Everything a plug-in uses of the GUI host: its entry, its widget classes and its text type.

#include "platform/host/button.h"
#include "platform/host/combo_box.h"
#include "platform/host/geometry.h"
#include "platform/host/host_string.h"
#include "platform/host/label.h"
#include "platform/host/list_box.h"
#include "platform/host/message_box.h"
#include "platform/host/plugin_entry.h"
#include "platform/host/widget.h"
#include "platform/host/window.h"
