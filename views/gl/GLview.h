// The "OpenGL" page: the specimen with its boreholes, fault traces and foliation marks, the
// sensors and the located events of the current time window as one 3-D scene the user
// turns, moves and zooms with the mouse, lets rotate, saves as a BMP snapshot or records
// as an AVI film. Every update, whatever its hint, rebuilds the scene and restores the
// default viewpoint. The specimen, sensors and numbers are compiled into a display list
// once per update; the events are drawn from the scene's arrays with one call for the
// crosses and one for the spheres (round sized points shaded as the spheres they stand
// for), so a frame costs little more at 100,000 events than at 100. A cross lies inside
// its sphere, so the crosses of spheres two or more pixels wide, which hide them, are not
// drawn.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aecore/document/TremviaDoc.h"
#include "base/plot/glview/KZ_glView.h"
#include "views/gl/GLScene.h"

class QOpenGLContext;
class QOpenGLShaderProgram;

class CGLview : public KZ_glView {
 public:
  static constexpr const char* kRuntimeClassName = "CGLview";

  static constexpr UINT ID_GL_SPIN = 5006;
  static constexpr UINT ID_GL_SAVEBMP = 32816;
  static constexpr UINT ID_GL_AVI = 32817;
  static constexpr UINT IDR_MENU = 6910;
  static constexpr int kMenuPopup = 2;
  static constexpr UINT TIMER_ROTATE = 1;
  static constexpr UINT TIMER_AVI = 2;

  explicit CGLview(QWidget* parent = nullptr);
  ~CGLview() override;

  void SetData(CTremviaDoc* doc) { m_pData = doc; }
  CTremviaDoc* GetData() const;

  void OnInitialUpdate() override;
  void OnUpdate(plat::CView* sender, LONG hint, void* object) override;
  // The scene follows the event list: the entries that changed since it was made are
  // drawn into it (the document's short log of changes), or it is built again whole where
  // the log does not reach that far or the settings it was built with changed.
  std::uint64_t ListChanges() const override;
  void OnListMoved() override;
  // Brought to the front: the scene is made again where updates came while it was behind
  // another page.
  void showEvent(QShowEvent* e) override;
  void InitGL() override;
  void RenderScene(int mode) override;
  // The page's paint draws the scene, but for the paint that an update or a list change
  // asks for after it has drawn the frame itself: that frame is the one shown.
  void OnDraw(plat::CDC* dc) override;
  void OnTimer(UINT id) override;
  void OnMouseMove(UINT flags, POINT point) override;
  // The right button zooms when dragged and opens the popup when clicked without a drag;
  // the wheel zooms too.
  void OnRButtonDown(UINT flags, POINT point) override;
  void OnRButtonUp(UINT flags, POINT point) override;
  BOOL OnMouseWheel(UINT flags, short delta, POINT point) override;
  void OnContextMenu(POINT screenPoint) override;
  // The camera distance at which the whole scene (the specimen and what it holds) lies
  // inside the picture, for the present aspect.
  float FittingZoom() const;

  void OnSpin();
  void OnSaveBMP();
  void OnRotationAVI();

  // Builds the scene from the document anew; it is compiled at the next frame.
  void RebuildScene();
  // Draws the list's changes since the scene was made into it; false (the scene as it
  // was) when only a whole build can give the scene of the list.
  bool UpdateSceneFromList();
  // How many whole builds and updates by the changes alone the scene has had.
  int SceneBuilds() const { return m_nSceneBuilds; }
  int SceneUpdates() const { return m_nSceneUpdates; }
  // How many frames the page drew (an update that leaves the picture as it was draws none).
  int FramesDrawn() const { return m_nFramesDrawn; }
  const GLScene& Scene() const { return m_Scene; }
  // Whether the spheres are drawn as shaded points (false: one small mesh per sphere,
  // where the OpenGL offers no shaders). Known after the first frame.
  bool DrawsSpherePoints() const { return m_pSpheres != nullptr; }
  // Whether every cross is drawn, also those that spheres of at least kHiddenCrossPixels
  // radius on the screen hide (by default those are left out; drawing them all shows
  // what leaving them out changes).
  void DrawAllCrosses(bool all) { m_bAllCrosses = all; }
  // Whether the spheres are drawn as meshes even where shaders exist, as they are where
  // none do (so that drawing can be shown on any OpenGL).
  void DrawSphereMeshesOnly(bool meshes) { m_bMeshesOnly = meshes; }
  // Radius in pixels from which a sphere hides its cross but for single pixels at its
  // tips.
  static constexpr float kHiddenCrossPixels = 1.0f;
  // Whether every sphere is drawn as a shaded point, also those that nearer spheres hide
  // at every pixel they cover (by default those are left out: a million events put many
  // spheres on each pixel; drawing them all shows what leaving them out changes).
  void DrawAllSpheres(bool all) { m_bAllSpheres = all; }
  // Spheres the last frame drew.
  std::size_t SpheresDrawn() const { return m_nSpheresDrawn; }
  // Disc diameter in pixels up to which a sphere takes part in the search for hidden
  // spheres; wider ones are always drawn (they are few, and drawing them costs little).
  static constexpr float kHiddenSphereSearchPixels = 16.0f;

 protected:
  // The list's changes since the count `since`, as the document logs them (false where the
  // log does not reach that far).
  virtual bool ListChangesSince(std::uint64_t since,
                                std::vector<CTremviaDoc::ListChange>* changes) const;

 private:
  void CompileScene();
  // Draws the frame after an update and has the page count as repainted.
  void ShowNewFrame();
  void DrawEvents();
  void SelectVisibleCrosses(float pixels);
  void SelectVisibleSpheres(float pixels);
  // What a search for hidden crosses or spheres depends on: the camera, the viewport and
  // the layout of the events. Where none of them changed since the last search (a mark,
  // which recolours at most), its result stands.
  struct SelectionKey {
    std::array<float, 16> model{}, projection{};
    std::array<int, 4> viewport{};
    float pixels = 0;
    std::uint64_t layout = 0;  // 0: no search made
    bool operator==(const SelectionKey&) const = default;
  };
  SelectionKey CurrentSelectionKey(float pixels) const;
  // What a frame shows: the scene's picture, the camera, the viewport, the context and how
  // the events are drawn. An update or list change whose frame would be the last frame
  // drawn (a mark the scene shows as before) draws none: the surface shows it already.
  struct FrameKey {
    std::uint64_t picture = 0;  // 0: no frame drawn
    std::array<float, 6> camera{};
    std::array<int, 4> viewport{};
    const QOpenGLContext* context = nullptr;
    std::array<bool, 3> drawing{};
    bool operator==(const FrameKey&) const = default;
  };
  FrameKey CurrentFrameKey() const;  // with the page's context current
  FrameKey m_LastFrame;
  void DrawSphereMeshes();
  CTremviaDoc* m_pData = nullptr;
  GLScene m_Scene;
  unsigned m_nSceneList = 0;  // display list of the compiled scene, 0 before the first
  bool m_bSceneDirty = true;
  bool m_bSceneOutdated = false;  // an update came while the page lay behind another
  bool m_bFrameDrawn = false;     // the last RenderScene drew a frame
  bool m_bFrameShown = false;     // the frame an update drew is the one the next paint shows
  std::uint64_t m_nSceneListAt = 0;  // the document's count of list changes the scene is of
  bool m_bSceneOfList = false;  // the scene was made from the document's list
  int m_nSceneBuilds = 0, m_nSceneUpdates = 0, m_nFramesDrawn = 0;
  // The context the list and the program belong to: Qt makes a new one when the surface
  // moves to another window, and the old one's objects are gone with it.
  QOpenGLContext* m_pContext = nullptr;
  std::unique_ptr<QOpenGLShaderProgram> m_pSpheres;
  std::vector<unsigned> m_CrossIndex;  // vertices of the crosses drawn this frame
  std::vector<unsigned> m_SphereIndex;  // spheres drawn this frame
  SelectionKey m_CrossKey, m_SphereKey;  // what m_CrossIndex and m_SphereIndex are of
  // The crosses' vertices and the spheres drawn, gathered in the scene's order: drawn from
  // indices into the whole arrays, the software renderers copy the whole arrays (every
  // vertex between the lowest index and the highest) at every frame.
  std::vector<GLVertex> m_DrawnCrosses;
  std::vector<GLSphere> m_DrawnSpheres;
  // The search for hidden spheres: per pixel of the viewport the nearest sphere surface
  // found and its sphere; per sphere whether it is drawn.
  std::vector<float> m_PixelDepth;
  std::vector<unsigned> m_PixelSphere;
  std::vector<unsigned char> m_SphereShown;
  std::size_t m_nSpheresDrawn = 0;
  bool m_bAllSpheres = false;
  bool m_bRightDragged = false;  // the right button moved the camera since it went down
  std::string m_strAviPath;      // the file a running recording goes into
  bool m_bAllCrosses = false;
  bool m_bMeshesOnly = false;
};
