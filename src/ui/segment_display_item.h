#pragma once
// A row of seven-segment digits: the value padded with zeros to the digit count, or cut to its
// last digits when longer; a character that is not a digit lights no segment.
#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QQuickPaintedItem>
#include <array>

namespace zelvar {

class SegmentDisplayItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(SegmentDisplay)
    Q_PROPERTY(int value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(int digits READ digits WRITE setDigits NOTIFY changed)
    Q_PROPERTY(QColor litColor MEMBER _lit NOTIFY changed)
    Q_PROPERTY(QColor unlitColor MEMBER _unlit NOTIFY changed)
    Q_PROPERTY(QColor backgroundColor MEMBER _background NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
public:
    explicit SegmentDisplayItem(QQuickItem* parent = nullptr);

    int value() const { return _value; }
    void setValue(int v);
    int digits() const { return _digits; }
    void setDigits(int v);
    QString text() const { return padNumber(_value, _digits); }

    static QString padNumber(int value, int digits);
    // Segments a … g of a digit character; all off for anything but '0' … '9'.
    static std::array<bool, 7> segmentsFor(QChar digit);

    void paint(QPainter* painter) override;

signals:
    void changed();

private:
    void resize();
    int _value = 0;
    int _digits = 3;
    QColor _lit{Qt::red}, _unlit{Qt::darkRed}, _background{Qt::black};
};

}  // namespace zelvar
