// The customisation screen.
#pragma once

void Customize();
