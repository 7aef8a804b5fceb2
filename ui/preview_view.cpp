// SPDX-License-Identifier: MIT
#include "ui/preview_view.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLShaderProgram>
#include <QOpenGLVersionFunctionsFactory>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <numeric>

namespace {

// What a frame may take while the model is drawn in several.
constexpr double kFrameNanos = 20e6;
// The first frame of a model whose cost is not known yet draws this many blocks.
constexpr std::size_t kFirstBlocks = 8;
// The painter draws at most this many faces.
constexpr std::size_t kMaxPainted = 20000;

QVector3D toVector(const QColor& colour) {
    return {float(colour.redF()), float(colour.greenF()), float(colour.blueF())};
}

// A step through the blocks that visits each once and spreads any run of them over the model.
std::size_t scatterStep(std::size_t blocks) {
    if (blocks <= 2) return 1;
    std::size_t step = static_cast<std::size_t>(double(blocks) * 0.6180339887);
    while (std::gcd(step, blocks) != 1) ++step;
    return step;
}

const char* kVertexShader = R"(#version 120
attribute vec3 position;
uniform mat4 modelView;
uniform mat4 projection;
varying vec3 viewPosition;
void main() {
    vec4 p = modelView * vec4(position, 1.0);
    viewPosition = p.xyz;
    gl_Position = projection * p;
    gl_PointSize = 4.0;
}
)";

// Flat shading without normals in the buffer: the face's normal is the cross product of how the
// position changes across the screen, and the light comes from the viewer.
const char* kFragmentShader = R"(#version 120
uniform vec3 colour;
uniform float shaded;
uniform float ambient;
uniform float opacity;
varying vec3 viewPosition;
void main() {
    float light = 1.0;
    // Lines and points have no area, so no normal: they keep their colour.
    if (shaded > 0.5) {
        vec3 normal = normalize(cross(dFdx(viewPosition), dFdy(viewPosition)));
        light = ambient + (1.0 - ambient) * abs(normal.z);
    }
    gl_FragColor = vec4(colour * light, opacity);
}
)";

}  // namespace

void PreviewView::fitCamera(const tidex::FaceBounds& bounds, const std::array<double, 3>& origin) {
    if (bounds.empty) {
        camera_.setModel({-1, -1, -1}, {1, 1, 1}, widget()->size());
        return;
    }
    auto relative = [&](const std::array<double, 3>& p) {
        return QVector3D(float(p[0] - origin[0]), float(p[1] - origin[1]), float(p[2] - origin[2]));
    };
    camera_.setModel(relative(bounds.min), relative(bounds.max), widget()->size());
}

float PreviewView::edgeStrength(QSize viewport) const {
    constexpr float kHidden = 6, kShown = 16;  // pixels along a typical face's diagonal
    const float pixels = typicalFaceSize_ * camera_.pixelsPerUnit(viewport);
    return std::clamp((pixels - kHidden) / (kShown - kHidden), 0.0f, 1.0f);
}

PreviewControls::PreviewControls(PreviewView* view) : QObject(view->widget()), view_(view) {
    view->widget()->installEventFilter(this);
    view->widget()->setFocusPolicy(Qt::StrongFocus);
    view->widget()->setToolTip(help());
}

QString PreviewControls::help() {
    return QCoreApplication::translate(
        "PreviewControls",
        "Drag or arrow keys: turn  ·  Right-drag or Shift-drag: move  ·  Wheel or + and -: zoom\n"
        "Double-click or Home: fit in view\n"
        "1 front  ·  2 back  ·  3 left  ·  4 right  ·  5 top  ·  6 bottom  ·  0 oblique");
}

bool PreviewControls::eventFilter(QObject* watched, QEvent* event) {
    QWidget* widget = view_->widget();
    if (watched != widget) return false;
    PreviewCamera& camera = view_->camera();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            last_ = mouse->position();
            const bool pan = mouse->button() == Qt::RightButton || mouse->button() == Qt::MiddleButton ||
                             (mouse->modifiers() & Qt::ShiftModifier);
            drag_ = pan ? Drag::Pan : mouse->button() == Qt::LeftButton ? Drag::Orbit : Drag::None;
            return true;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (drag_ == Drag::None) return false;
            const QPointF delta = mouse->position() - last_;
            last_ = mouse->position();
            if (drag_ == Drag::Orbit)
                camera.orbit(delta, widget->size());
            else
                camera.pan(delta, widget->size());
            view_->viewChanged();
            return true;
        }
        case QEvent::MouseButtonRelease:
            drag_ = Drag::None;
            return true;
        case QEvent::MouseButtonDblClick:
            camera.fit(widget->size());
            view_->viewChanged();
            return true;
        case QEvent::Wheel: {
            auto* wheel = static_cast<QWheelEvent*>(event);
            camera.zoom(wheel->angleDelta().y() / 120.0, wheel->position(), widget->size());
            view_->viewChanged();
            return true;
        }
        case QEvent::KeyPress: {
            using View = PreviewCamera::View;
            const int key = static_cast<QKeyEvent*>(event)->key();
            static const std::pair<int, View> kViews[] = {{Qt::Key_1, View::Front}, {Qt::Key_2, View::Back},
                                                          {Qt::Key_3, View::Left},  {Qt::Key_4, View::Right},
                                                          {Qt::Key_5, View::Top},   {Qt::Key_6, View::Bottom},
                                                          {Qt::Key_0, View::Iso}};
            for (const auto& [k, view] : kViews)
                if (key == k) {
                    camera.setView(view, widget->size());
                    view_->viewChanged();
                    return true;
                }
            if (key == Qt::Key_Home) {
                camera.fit(widget->size());
                view_->viewChanged();
                return true;
            }
            // An arrow turns the model by 15 degrees, as a drag of a twelfth of the view's height
            // does; + and - zoom about the middle of the view by one wheel step.
            const double turn = widget->height() / 12.0;
            static const std::pair<int, QPointF> kTurns[] = {{Qt::Key_Left, {-1, 0}},
                                                             {Qt::Key_Right, {1, 0}},
                                                             {Qt::Key_Up, {0, -1}},
                                                             {Qt::Key_Down, {0, 1}}};
            for (const auto& [k, direction] : kTurns)
                if (key == k) {
                    camera.orbit(direction * turn, widget->size());
                    view_->viewChanged();
                    return true;
                }
            // "=" shares its key with "+" on most layouts.
            const int zoom = key == Qt::Key_Plus || key == Qt::Key_Equal ? 1 : key == Qt::Key_Minus ? -1 : 0;
            if (zoom != 0) {
                camera.zoom(zoom, QPointF(widget->width() / 2.0, widget->height() / 2.0), widget->size());
                view_->viewChanged();
                return true;
            }
            return false;
        }
        // A new theme: the background is drawn again in its colour.
        case QEvent::PaletteChange:
            view_->viewChanged();
            return false;
        default:
            return false;
    }
}

// ---- OpenGL ----

GlPreviewView::GlPreviewView(QWidget* parent) : QOpenGLWidget(parent) {
    // The picture is kept between frames, so a frame can add to what the last one drew.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(24);
    setFormat(format);
    new PreviewControls(this);
}

GlPreviewView::~GlPreviewView() {
    if (!gl_) return;
    makeCurrent();
    releaseBuffers();
    program_.reset();
    doneCurrent();
}

bool GlPreviewView::available() {
    QOpenGLContext context;
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setDepthBufferSize(24);
    context.setFormat(format);
    if (!context.create() || context.isOpenGLES()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return false;
    const bool ok = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(&context) != nullptr;
    context.doneCurrent();
    return ok;
}

void GlPreviewView::initializeGL() {
    gl_ = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
    if (!gl_) return;
    renderer_ = QString::fromLatin1(reinterpret_cast<const char*>(gl_->glGetString(GL_RENDERER)));
    program_ = std::make_unique<QOpenGLShaderProgram>();
    program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertexShader);
    program_->addShaderFromSourceCode(QOpenGLShader::Fragment, kFragmentShader);
    program_->bindAttributeLocation("position", 0);
    program_->link();
    gl_->glGenBuffers(1, &faceBuffer_);
    gl_->glGenBuffers(1, &pointBuffer_);
    // A context made anew (the old one went with its buffers) has nothing to draw until the next
    // result, unless one came before the first.
    faceCount_ = pointCount_ = 0;
    if (staged_) {
        upload(stagedFaces_.data(), stagedFaces_.size(), faceBuffer_);
        upload(stagedPoints_.data(), stagedPoints_.size(), pointBuffer_);
        faceCount_ = stagedFaces_.size();
        pointCount_ = stagedPoints_.size();
        stagedFaces_ = {};
        stagedPoints_ = {};
        staged_ = false;
    }
    restart_ = true;
}

void GlPreviewView::releaseBuffers() {
    if (faceBuffer_) gl_->glDeleteBuffers(1, &faceBuffer_);
    if (pointBuffer_) gl_->glDeleteBuffers(1, &pointBuffer_);
    faceBuffer_ = pointBuffer_ = 0;
}

void GlPreviewView::upload(const tidex::Face* faces, std::size_t count, unsigned buffer) {
    gl_->glBindBuffer(GL_ARRAY_BUFFER, buffer);
    gl_->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof(tidex::Face)), faces, GL_STATIC_DRAW);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void GlPreviewView::load(tidex::FaceReader& reader) {
    if (!gl_) {
        // No context yet: keep the faces until there is one.
        stagedFaces_.resize(reader.capacity());
        reader.read(stagedFaces_.data());
        stagedFaces_.resize(reader.written());
        typicalFaceSize_ = tidex::typicalFaceSize(stagedFaces_.data(), stagedFaces_.size());
        stagedPoints_ = reader.points();
        staged_ = true;
    } else {
        // Vertices are counted in int.
        if (reader.capacity() > std::size_t(INT_MAX / 4)) throw std::bad_alloc();
        makeCurrent();
        faceCount_ = pointCount_ = 0;
        try {
            readIntoBuffer(reader);
        } catch (...) {
            gl_->glBindBuffer(GL_ARRAY_BUFFER, 0);
            doneCurrent();
            viewChanged();
            throw;
        }
        doneCurrent();
    }
    fitCamera(reader.bounds(), reader.origin());
    step_ = scatterStep(blockCount());
    nanosPerFace_ = 0;
    viewChanged();
}

void GlPreviewView::readIntoBuffer(tidex::FaceReader& reader) {
    auto outOfMemory = [this] {
        bool out = false;
        for (GLenum error; (error = gl_->glGetError()) != GL_NO_ERROR;)
            out = out || error == GL_OUT_OF_MEMORY;
        return out;
    };
    outOfMemory();  // errors of earlier calls are not this one's
    gl_->glBindBuffer(GL_ARRAY_BUFFER, faceBuffer_);
    gl_->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(reader.capacity() * sizeof(tidex::Face)), nullptr,
                      GL_STATIC_DRAW);
    if (outOfMemory()) throw std::bad_alloc();
    // The reader writes straight into the buffer: no second copy of the faces is ever made.
    if (void* mapped = reader.capacity() ? gl_->glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY) : nullptr) {
        try {
            reader.read(static_cast<tidex::Face*>(mapped));
            typicalFaceSize_ = tidex::typicalFaceSize(static_cast<tidex::Face*>(mapped), reader.written());
        } catch (...) {
            gl_->glUnmapBuffer(GL_ARRAY_BUFFER);
            throw;
        }
        gl_->glUnmapBuffer(GL_ARRAY_BUFFER);
    } else {
        std::vector<tidex::Face> faces(reader.capacity());
        reader.read(faces.data());
        gl_->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(reader.written() * sizeof(tidex::Face)), faces.data(),
                          GL_STATIC_DRAW);
    }
    gl_->glBindBuffer(GL_ARRAY_BUFFER, 0);
    upload(reader.points().data(), reader.points().size(), pointBuffer_);
    if (outOfMemory()) throw std::bad_alloc();
    faceCount_ = reader.written();
    pointCount_ = reader.points().size();
}

std::size_t GlPreviewView::blockCount() const {
    return (faceCount_ + kBlock - 1) / kBlock;
}

void GlPreviewView::viewChanged() {
    restart_ = true;
    update();
}

void GlPreviewView::resizeGL(int, int) {
    restart_ = true;
}

QImage GlPreviewView::picture() {
    restart_ = true;
    whole_ = true;
    QImage image = grabFramebuffer();
    whole_ = false;
    return image;
}

void GlPreviewView::drawBlocks(std::size_t from, std::size_t to) {
    const std::size_t blocks = blockCount();
    firsts_.clear();
    counts_.clear();
    for (std::size_t i = from; i < to; ++i) {
        const std::size_t block = (i * step_) % blocks;
        firsts_.push_back(int(block * kBlock * 4));
        counts_.push_back(int(std::min(kBlock, faceCount_ - block * kBlock) * 4));
    }
    gl_->glBindBuffer(GL_ARRAY_BUFFER, faceBuffer_);
    gl_->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    // The faces a little behind their edges, so that the edges are never hidden by their own face.
    gl_->glEnable(GL_POLYGON_OFFSET_FILL);
    gl_->glPolygonOffset(1, 1);
    program_->setUniformValue("colour", toVector(preview_colours::face));
    program_->setUniformValue("shaded", 1.0f);
    gl_->glMultiDrawArrays(GL_QUADS, firsts_.data(), counts_.data(), GLsizei(firsts_.size()));
    gl_->glDisable(GL_POLYGON_OFFSET_FILL);
    const float edges = edgeStrength(size());
    if (edges > 0) {
        gl_->glEnable(GL_BLEND);
        gl_->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        gl_->glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        program_->setUniformValue("colour", toVector(preview_colours::edge));
        program_->setUniformValue("opacity", edges);
        program_->setUniformValue("shaded", 0.0f);
        gl_->glMultiDrawArrays(GL_QUADS, firsts_.data(), counts_.data(), GLsizei(firsts_.size()));
        gl_->glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        program_->setUniformValue("opacity", 1.0f);
        gl_->glDisable(GL_BLEND);
    }
}

void GlPreviewView::paintGL() {
    if (!gl_ || !program_ || !program_->isLinked()) return;
    if (restart_) {
        const QColor bg = preview_colours::background(this);
        gl_->glClearColor(float(bg.redF()), float(bg.greenF()), float(bg.blueF()), 1);
        gl_->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        drawnBlocks_ = 0;
    }
    gl_->glEnable(GL_DEPTH_TEST);
    gl_->glDepthFunc(GL_LEQUAL);
    gl_->glEnable(GL_VERTEX_PROGRAM_POINT_SIZE);
    program_->bind();
    const QSize viewport = size();
    program_->setUniformValue("modelView", camera_.modelView());
    program_->setUniformValue("projection", camera_.projection(viewport));
    program_->setUniformValue("ambient", preview_colours::kAmbient);
    program_->setUniformValue("opacity", 1.0f);
    gl_->glEnableVertexAttribArray(0);

    if (restart_ && pointCount_ > 0) {
        gl_->glBindBuffer(GL_ARRAY_BUFFER, pointBuffer_);
        gl_->glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        program_->setUniformValue("colour", toVector(preview_colours::point));
        program_->setUniformValue("shaded", 0.0f);
        gl_->glDrawArrays(GL_POINTS, 0, GLsizei(pointCount_ * 4));
    }
    restart_ = false;

    const std::size_t blocks = blockCount();
    if (drawnBlocks_ < blocks) {
        std::size_t take = blocks - drawnBlocks_;
        if (!whole_) {
            const double perBlock = nanosPerFace_ * kBlock;
            const std::size_t fit =
                perBlock > 0 ? static_cast<std::size_t>(kFrameNanos / perBlock) : kFirstBlocks;
            take = std::clamp<std::size_t>(fit, 1, take);
        }
        QElapsedTimer timer;
        timer.start();
        drawBlocks(drawnBlocks_, drawnBlocks_ + take);
        // The time is the drawing's only once it is done; a software renderer works on after the call.
        gl_->glFinish();
        const double nanos = double(timer.nsecsElapsed()) / double(take * kBlock);
        nanosPerFace_ = nanosPerFace_ > 0 ? (nanosPerFace_ + nanos) / 2 : nanos;
        drawnBlocks_ += take;
    }
    gl_->glDisableVertexAttribArray(0);
    gl_->glBindBuffer(GL_ARRAY_BUFFER, 0);
    program_->release();
    // More to draw: the next frame goes on where this one stopped, unless the view moves first.
    if (drawnBlocks_ < blocks) update();
}

// ---- Painter ----

PainterPreviewView::PainterPreviewView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    new PreviewControls(this);
}

void PainterPreviewView::load(tidex::FaceReader& reader) {
    std::vector<tidex::Face> faces(reader.capacity());
    reader.read(faces.data());
    faces.resize(reader.written());
    faces_ = std::move(faces);
    typicalFaceSize_ = tidex::typicalFaceSize(faces_.data(), faces_.size());
    points_ = reader.points();
    fitCamera(reader.bounds(), reader.origin());
    update();
}

QImage PainterPreviewView::picture() {
    return grab().toImage();
}

void PainterPreviewView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), preview_colours::background(this));
    const QMatrix4x4 modelView = camera_.modelView();
    const QMatrix4x4 projection = camera_.projection(size());
    auto toScreen = [&](const QVector3D& view) {
        const QVector3D clip = projection.map(view);
        return QPointF((clip.x() + 1) * width() / 2.0, (1 - clip.y()) * height() / 2.0);
    };
    auto toView = [&](const tidex::FaceCorner& c) { return modelView.map(QVector3D(c.x, c.y, c.z)); };

    struct Shown {
        QPointF corner[4];
        float depth;
        float light;
    };
    std::vector<Shown> shown;
    const std::size_t stride = std::max<std::size_t>(1, (faces_.size() + kMaxPainted - 1) / kMaxPainted);
    shown.reserve(faces_.size() / stride + 1);
    for (std::size_t i = 0; i < faces_.size(); i += stride) {
        QVector3D v[4];
        Shown s;
        s.depth = 0;
        for (int k = 0; k < 4; ++k) {
            v[k] = toView(faces_[i].corner[k]);
            s.corner[k] = toScreen(v[k]);
            s.depth += v[k].z();
        }
        // The diagonals span the face, whether it is a quad or a triangle.
        const QVector3D normal = QVector3D::crossProduct(v[2] - v[0], v[3] - v[1]).normalized();
        s.light = preview_colours::kAmbient + (1 - preview_colours::kAmbient) * std::abs(normal.z());
        shown.push_back(s);
    }
    // Far to near, so that nearer faces cover farther ones.
    std::sort(shown.begin(), shown.end(), [](const Shown& a, const Shown& b) { return a.depth < b.depth; });
    const QColor& base = preview_colours::face;
    QColor edge = preview_colours::edge;
    edge.setAlphaF(edgeStrength(size()));
    painter.setPen(edge.alphaF() > 0 ? QPen(edge, 0) : QPen(Qt::NoPen));
    for (const Shown& s : shown) {
        painter.setBrush(
            QColor::fromRgbF(base.redF() * s.light, base.greenF() * s.light, base.blueF() * s.light));
        painter.drawPolygon(s.corner, 4);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(preview_colours::point);
    for (const tidex::Face& face : points_)
        for (const tidex::FaceCorner& c : face.corner) painter.drawEllipse(toScreen(toView(c)), 2.0, 2.0);
}
