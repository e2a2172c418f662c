#pragma once
// The PC's clock for the command line's "--writetime".
#include "shell/core/batch_texts.h"

// The PC's local date ("MM-DD-YYYY") and time ("hh:mm:ss").
DateTimeTexts PcDateTime();
