// A paint device that keeps what is drawn on it rather than pixels: each text
// with the pen colour it was drawn in and its baseline point, and the count of
// pictures. Delegate tests read the texts and colours exactly from it.
#pragma once

#include <QColor>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPen>
#include <QPointF>
#include <QString>

#include <vector>

class CPaintRecorder : public QPaintDevice {
public:
    struct CText {
        QString text;
        QColor colour;
        QPointF baseline;
    };

    CPaintRecorder(int nWidthIn, int nHeightIn) : nWidth(nWidthIn), nHeight(nHeightIn) {}

    QPaintEngine* paintEngine() const override { return &engine; }

    // The recorded text equal to str; null when none.
    const CText* Find(const QString& str) const {
        for (const CText& text : engine.vTexts)
            if (text.text == str) return &text;
        return nullptr;
    }
    const std::vector<CText>& Texts() const { return engine.vTexts; }
    int Pictures() const { return engine.nPictures; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return nWidth;
        case PdmHeight:
            return nHeight;
        case PdmWidthMM:
            return nWidth * 254 / 960;
        case PdmHeightMM:
            return nHeight * 254 / 960;
        case PdmNumColors:
            return 0x7fffffff;
        case PdmDepth:
            return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class CEngine : public QPaintEngine {
    public:
        CEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & QPaintEngine::DirtyPen) pen = state.pen();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { ++nPictures; }
        void drawTextItem(const QPointF& p, const QTextItem& item) override {
            vTexts.push_back({item.text(), pen.color(), p});
        }
        Type type() const override { return QPaintEngine::User; }

        QPen pen;
        std::vector<CText> vTexts;
        int nPictures = 0;
    };

    int nWidth;
    int nHeight;
    mutable CEngine engine;
};
