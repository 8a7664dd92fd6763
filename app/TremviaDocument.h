// The document of the program in the framework: the data document (catalogue,
// waveforms, peaks, event list, data sheets) and the framework's document in one object,
// which is the data document's host, so that its UpdateAllViews, title and modified flag
// reach the pages. Pages find the data document by casting their document to it.
#pragma once
#include "aecore/document/TremviaDoc.h"
#include "platform/qt/Document.h"

class CTremviaDocument : public plat::CDocument, public CTremviaDoc {
 public:
  static constexpr const char* kRuntimeClassName = "CTremviaDoc";

  CTremviaDocument();

  BOOL OnNewDocument() override;
  BOOL OnOpenDocument(const std::string& path) override;
  // File dialogs go on starting in the open experiment's folder (that of its parameter
  // file), not in the opened event's folder.
  void SetPathName(const std::string& path, bool addToMru = true) override;
  // The window's title names the open file by its bare name, whichever command opened it
  // (File > Open, a batch that ends on another event file, a search).
  void SetTitle(const std::string& title) override;
  // The opened data file is never overwritten: what saving keeps is the work on the event
  // in hand held in memory only (picks, a location), stored in its record through the
  // document's gate. FALSE, with the gate's reason said, when that is refused.
  BOOL OnSaveDocument(const std::string&) override { return StoreUnstoredWork() ? TRUE : FALSE; }
  // Exit and File > Open ask about that work as leaving the event asks, naming the work and
  // the record a Yes writes (CTremviaDoc::AskAboutUnstoredWork), not "Save changes to" the
  // event's file, which no answer writes.
  BOOL SaveModified() override;

  CTremviaDoc& Data() { return *this; }

  // File > Load Next: steps to the next event file (the pages that have their own
  // handler take the command first); enabled when an event file set is open.
  void OnLoadNext();
  void OnUpdateLoadNext(plat::CCmdUI* pCmdUI);

 private:
  // Points the file dialogs at the open experiment's folder, or at `otherwise` when no
  // experiment is open.
  void DialogsToExperimentFolder(const std::string& otherwise);
};
