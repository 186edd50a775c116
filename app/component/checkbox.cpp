/*
 * Builds a plain QCheckBox whose carried key starts out empty.
 */
#include "checkbox.h"

CheckBox::CheckBox(QWidget *parent)
    : QCheckBox(parent)
{
}

CheckBox::~CheckBox() = default;
