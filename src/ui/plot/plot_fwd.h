#pragma once
// Forward declarations of the plot canvas and its items, for headers that
// hold them by pointer or reference and need no definition.

namespace kelvara::plot {

class BarItem;
class ColorBar;
class CurveItem;
class ImageItem;
class InfiniteLine;
class LabelSetItem;
class LegendItem;
class PlotItem;
class PlotWidget;
class RegionItem;
class ScatterItem;
class ViewBox;
struct ViewTransform;

}  // namespace kelvara::plot
