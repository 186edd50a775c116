#pragma once

// How measurements and annotations look: the measure property record of the
// settings dialog, under the name the annotation code gives it.

#include "measureproperty.h"

using MeasureStyle = ORVIK::GENERAL::MeasureProperty;
