// Numbers as mpman prints them to people: the session's own figures (player/figures.h).
#pragma once

#include "player/figures.h"

namespace mpman::host {

using player::BlocksFigure;
using player::BytesFigure;
using player::CountOf;
using player::Grouped;
using player::HumanBytes;

}  // namespace mpman::host
