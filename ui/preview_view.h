// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QOpenGLWidget>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "ui/face_list.h"
#include "ui/preview_camera.h"

class QOpenGLFunctions_2_1;
class QOpenGLShaderProgram;

// The colours of the preview, shared by both ways of drawing it. The background is the view's
// palette's, so the preview follows a dark theme as the rest of the window does.
namespace preview_colours {
inline QColor background(const QWidget* view) {
    return view->palette().color(QPalette::Window);
}
inline const QColor face(0x8c, 0xa6, 0xcc);
inline const QColor edge(0x26, 0x2b, 0x33);
inline const QColor point(0xd9, 0x3a, 0x1a);
// Lit from the viewer: a face seen edge-on keeps this share of its colour, one seen square on
// all of it.
inline constexpr float kAmbient = 0.3f;
}  // namespace preview_colours

// What a preview view does, however it draws: take the faces a reader finds, show them through
// its camera, and give back a picture of what it shows.
class PreviewView {
  public:
    virtual ~PreviewView() = default;
    virtual QWidget* widget() = 0;
    // Reads the faces from the reader and shows them fitted in view.
    virtual void load(tidex::FaceReader& reader) = 0;
    // Draws the whole model and returns the picture.
    virtual QImage picture() = 0;
    PreviewCamera& camera() { return camera_; }
    // The camera moved: draw again.
    virtual void viewChanged() = 0;

  protected:
    void fitCamera(const tidex::FaceBounds& bounds, const std::array<double, 3>& origin);
    // How strongly edges show, from 0 to 1: not at all where a typical face is only a few pixels
    // across, where they would hide the faces, fully where it is large.
    float edgeStrength(QSize viewport) const;

    PreviewCamera camera_;
    float typicalFaceSize_ = 0;
};

// The mouse and the keys of a preview view: drag or the arrow keys to turn, right-drag or
// Shift-drag to move, the wheel or + and - to zoom, a double-click or Home to fit, digits for the
// standard views.
class PreviewControls : public QObject {
  public:
    PreviewControls(PreviewView* view);
    bool eventFilter(QObject* watched, QEvent* event) override;
    static QString help();

  private:
    PreviewView* view_;
    QPointF last_;
    enum class Drag { None, Orbit, Pan } drag_ = Drag::None;
};

// Draws with OpenGL: the corners sit in one vertex buffer, four per face, drawn as quads, so a
// face costs the 48 bytes of its corners and nothing else. A model too large for one frame is
// drawn over several: each frame draws as many faces as fit its time, spread over the whole model,
// so a moving model stays fluid and a still one fills in.
class GlPreviewView : public QOpenGLWidget, public PreviewView {
  public:
    explicit GlPreviewView(QWidget* parent = nullptr);
    ~GlPreviewView() override;

    QWidget* widget() override { return this; }
    void load(tidex::FaceReader& reader) override;
    QImage picture() override;
    void viewChanged() override;

    // Whether the last frame drew the whole model.
    bool complete() const { return drawnBlocks_ >= blockCount(); }
    // The faces the picture on screen holds so far.
    std::size_t drawnFaces() const { return std::min(drawnBlocks_ * kBlock, faceCount_); }
    // The renderer's name, as the driver gives it.
    QString renderer() const { return renderer_; }

    // Whether an OpenGL context of the kind this view needs can be made here.
    static bool available();

  protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;

  private:
    // Faces are drawn in blocks of this many: a frame draws whole blocks, taken across the model in
    // a scattered order, so that any number of them is a fair sample of it.
    static constexpr std::size_t kBlock = 256;

    std::size_t blockCount() const;
    void upload(const tidex::Face* faces, std::size_t count, unsigned buffer);
    void readIntoBuffer(tidex::FaceReader& reader);
    void drawBlocks(std::size_t from, std::size_t to);
    void releaseBuffers();

    QOpenGLFunctions_2_1* gl_ = nullptr;
    std::unique_ptr<QOpenGLShaderProgram> program_;
    unsigned faceBuffer_ = 0;
    unsigned pointBuffer_ = 0;
    std::size_t faceCount_ = 0;
    std::size_t pointCount_ = 0;
    // Faces waiting for the context, when a result comes before the view was first shown.
    std::vector<tidex::Face> stagedFaces_;
    std::vector<tidex::Face> stagedPoints_;
    bool staged_ = false;

    bool restart_ = true;
    std::size_t drawnBlocks_ = 0;
    double nanosPerFace_ = 0;  // what a face has cost lately, 0 before the first frame
    bool whole_ = false;       // the next frame draws everything, however long it takes
    std::size_t step_ = 1;
    QString renderer_;
    std::vector<int> firsts_;
    std::vector<int> counts_;
};

// Draws with a painter, where no OpenGL context can be made: the faces far to near, each filled
// in its shade. Slow for large models, so it draws at most a sample of them.
class PainterPreviewView : public QWidget, public PreviewView {
  public:
    explicit PainterPreviewView(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    void load(tidex::FaceReader& reader) override;
    QImage picture() override;
    void viewChanged() override { update(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    std::vector<tidex::Face> faces_;
    std::vector<tidex::Face> points_;
};
