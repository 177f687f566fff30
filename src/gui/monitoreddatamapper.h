// A data-widget mapper that also tells when the user changes a bound widget,
// so a dialog can light its Apply button: each mapped widget is watched
// through the notify signal of its user property.
#pragma once

#include <QDataWidgetMapper>

class QWidget;

class MonitoredDataMapper : public QDataWidgetMapper {
    Q_OBJECT

public:
    explicit MonitoredDataMapper(QObject* parent = nullptr);

    void addMapping(QWidget* widget, int section);
    void addMapping(QWidget* widget, int section, const QByteArray& propertyName);

Q_SIGNALS:
    // A bound widget's value changed.
    void viewModified();

private:
    // A widget without a user property, or one whose user property has no
    // notify signal, stays bound but unwatched.
    void watchWidget(QWidget* widget);
};
