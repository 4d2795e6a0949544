#pragma once

// The flash map: images drawn as SVG from what the checker made of them. Each
// image is a vertical bar to scale, offsets on an axis beside it, its regions
// labelled with their fields and checks: a download image's bootloader (its
// data and its 0xFF tail), application table, APP1 and APP2 with their fill;
// a wrapped boot image's header, its payload's data and 0xFF fill. Two images
// stand side by side with the regions and fields where they differ marked. The document is
// made in memory (no file, no printing), so that every front end draws the
// same picture; it needs no script and carries its own background, so that it
// reads on a light and on a dark page.

#include "inspect/diff.h"

#include <optional>
#include <span>
#include <string>

enum class MapFormat { svg, html };

// Wide: offsets on an axis, labels on long lines, images side by side.
// Narrow, for a window about 320 px wide: the same regions and labels, each
// label wrapped, no axis (each label says its offset), images one below the
// other.
enum class MapLayout { wide, narrow };

// The map of one or two images, each named by its report's path: an SVG
// document, or a minimal HTML page that holds it. With two images, they are
// compared as diff_images compares them. None when a read fails.
std::optional<std::string> flash_map(std::span<const DiffImage> images, MapFormat format,
                                     MapLayout layout = MapLayout::wide);
