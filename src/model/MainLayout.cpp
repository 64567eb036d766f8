/*
 * Works out column widths and control positions of the main window from plain numbers, without
 * state.
 */
#include "MainLayout.h"

#include <algorithm>

namespace MainLayout {

int LeftColumnWidthFor(int ClientWidth) {
    // At 1552 wide, 300 over the design, this gives 267 + 200 = 467.
    return LeftColumnWidth + std::max(0, ClientWidth - DesignWidth) * 2 / 3;
}

QRect ContainerAfterResize(QRect Container, int RightColumnLeft, int OuterHeight,
                           int ClientHeight) {
    const int right = Container.left() + Container.width();
    // A gap of 5 to 8 pixels is left alone; outside that range it is set to 8.
    if (right > RightColumnLeft - 5 || right < RightColumnLeft - 8)
        Container.setWidth(RightColumnLeft - 8 - Container.left());
    if (Container.top() + Container.height() > OuterHeight - 58)
        Container.setHeight(OuterHeight - 58);
    if (Container.top() + Container.height() > ClientHeight) Container.setHeight(ClientHeight - 19);
    return Container;
}

TChannelLabelLefts ChannelLabelLefts(int X0, bool HighDpi) {
    if (HighDpi) return {X0 + 28, X0 + 46, X0 + 19};
    return {X0 + 15, X0 + 35, X0 + 15};
}

} // namespace MainLayout
