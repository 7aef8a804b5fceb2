// SPDX-License-Identifier: MIT
#pragma once

#include <QTimer>
#include <QWidget>

class DataListModel;
class PreviewView;
class QLabel;

namespace tidex {
class FaceReader;
}

// The faces of the last result in 3D: a separate window beside the main one, which follows the
// data list. Each time the list takes a new result, the window reads its faces again, once the
// list has been shown, so the list is never kept waiting for the picture.
class PreviewWindow : public QWidget {
    Q_OBJECT
  public:
    // Painter draws without OpenGL, as where no OpenGL context can be made.
    enum class Renderer { Automatic, Painter };

    explicit PreviewWindow(DataListModel* model, Renderer renderer = Renderer::Automatic,
                           QWidget* parent = nullptr);
    ~PreviewWindow() override;

    // The view's size when the window opens.
    static constexpr QSize kViewSize{640, 480};

    PreviewView* view() const { return view_; }
    bool usesOpenGL() const { return openGL_; }
    QString statusText() const;
    // The most faces the view holds; a model with more is shown by an even sample of them. Takes
    // effect at the next read.
    void setFaceLimit(std::size_t limit) { faceLimit_ = limit; }

  public slots:
    // Reads the faces of the list as it is now.
    void showResult();

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void showCounts(const tidex::FaceReader& reader);

    DataListModel* model_;
    PreviewView* view_;
    QLabel* status_;
    QTimer reading_;
    bool openGL_ = false;
    std::size_t faceLimit_;
};
