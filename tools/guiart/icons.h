// The icons under ":/icons/": one drawing per resource name.
#pragma once

#include <QImage>
#include <QString>
#include <vector>

namespace guiart {

struct NamedImage {
    QString name;
    QImage image;
};

// Every icon, each drawn at the pixel size it is stored with.
std::vector<NamedImage> DrawIcons();

} // namespace guiart
