#pragma once

// Resources compiled into the static library must be registered by hand.
void initAppResources();
