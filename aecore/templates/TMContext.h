// Batch template matching: the run context with its log, the loading of the template
// set, the scans over numbered event files or over chunks of a long recording, the
// detector that stacks station correlations over a grid of source shifts, and the
// pairwise comparison of the template events with each other.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "aecore/templates/TMCorrelation.h"
#include "aecore/templates/TMPars.h"
#include "aecore/waveform/KZ_WaveData.h"
#include "base/types/KZ_Vector3D.h"
#include "platform/RecordFile.h"

// One entry of the candidate table: the best stacked-correlation peak within one
// inter-event window.
struct TMCandidate {
  int m_iX = 0, m_iY = 0, m_iZ = 0;  // grid indices of the source displacement
  int m_nTemplate = 0;               // index in the loaded set; -1 marks a removed entry
  float m_fCC = 0.0f;
  float m_fSNR1 = 0.0f;  // peak over the mean absolute stack before it
  float m_fSNR2 = 0.0f;  // ... and after it
  double m_dTime = 0.0;  // us from the record start
  float m_fMw = 0.0f;
  std::int64_t m_nIndex = 0;  // peak index in the stack
  // Whether the correlation traces of this peak (its stations and its stack) were written
  // when it took the entry; those of a peak that entered otherwise are written at the end.
  bool m_bStackWritten = false;
};

// Rows of correlation values as one multi-trace SAC file (".sacs"), one value every
// `dtMicroseconds` (the detector's unit), the first `seconds` after the Julian day
// `julianDay` (a whole second: the fraction goes in `seconds`, kept to the sample); the
// file counts its time in seconds, as every SAC reader does.
int TMWriteStack(const std::string& path, const std::vector<const float*>& rows,
                 const std::vector<std::string>& labels, int first, int columns,
                 float dtMicroseconds, double julianDay, double seconds = 0.0);

// The same as a new file: `base` + ".sacs", or, when a file has that name, `base` +
// "_01.sacs", "_02.sacs", ...; an existing file is never replaced. The path written, empty
// on failure.
std::string TMWriteNewStack(const std::string& base, const std::vector<const float*>& rows,
                            const std::vector<std::string>& labels, int first, int columns,
                            float dtMicroseconds, double julianDay, double seconds = 0.0);

// Whether two sample intervals are those of one sampling rate (within the rounding of the
// digits a file gives them).
bool TMSameInterval(double a, double b);

// Mean of the absolute values a[first..last] (inclusive).
float MeanAbsValue(int first, int last, const float* a);

using TMTemplateArray = std::vector<std::unique_ptr<KZ_WaveDataSeg2>>;

class TMContext {
 public:
  static constexpr int kMaxCandidates = 100;
  // A stacked correlation above this is the template's exact match: it is placed on the
  // grid without jitter, ends the template loop for the record, and stands as a detection
  // even when its side lobes fail the signal-to-noise test.
  static constexpr float kExactMatch = 0.99f;

  TMContext() = default;
  ~TMContext();
  TMContext(const TMContext&) = delete;
  TMContext& operator=(const TMContext&) = delete;

  // Creates the log (closing one still open); 1.
  int OpenLog(const std::string& path);
  // Closes the log and opens it again for appending, so that what was written is on disk.
  plat::File* ReopenLog();

  // Lists "*.sg2" in the folder and loads up to m_nTemplates of them (lazily: only the
  // first of the range, the others on demand); m_nTemplates becomes the number taken.
  TMTemplateArray LoadTemplates(const std::string& folder, TMPars& p);
  // Scans the numbered event files p.m_nFirstAE..p.m_nLastAE of the folder, or a long
  // recording ("*.lng") chunk by chunk; the number of records with a detection.
  int RunTemplateMatching(const std::string& wavePath, const std::string& templateFolder,
                          TMPars& p);
  int ScanLongRecord(const std::string& path, const std::string& templateFolder, TMPars& p);
  // The start shared by both scans: the templates loaded and band-passed, the context set
  // up from the reference template (the one at `preferred`, else the first that loaded).
  // The reference, or null when the run is refused: the block fails CheckTMParameters, its
  // band does not fit the templates' sampling rate, the folder holds no template that
  // loads, the reference cannot carry the correlation window, or there is nothing to scan:
  // the long recording (`longRecording`) is not there, or the event folder `source` is
  // missing or holds no event file of the range but the templates' own. A refused run
  // writes nothing (an earlier log stays) and m_strRefused says why. What the run logs is
  // held until its first record is scanned (GoAhead): a run that scans none writes nothing.
  const KZ_WaveDataSeg2* StartScan(const std::string& templateFolder, TMPars& p,
                                   TMTemplateArray* templates, int preferred,
                                   const std::string& source, bool longRecording);
  // Whether the band-pass of the block (used when m_fLowCorner < m_fHighCorner) can be
  // designed for records sampled every dt us: both corners above 0 and below the Nyquist
  // frequency. When not, *why says so in the tab's words.
  static bool BandFitsRate(const TMPars& p, double dt, std::string* why);
  // The detector for one scanned record (path and event number set, picks cleared):
  // 1 when a detection was written, else 0.
  int DetectEvents(KZ_WaveDataSeg2& rec, TMTemplateArray& templates, int count, TMPars& p);
  // Keeps one entry (the strongest) of the first `count` candidates in each inter-event window;
  // the others are marked removed. Returns how many were removed.
  int MergeCandidates(int count, float interevent);

  // Pairwise comparison of template events; these use none of the context's state.
  static float CorrelateStationWindows(const KZ_WaveData& a, const KZ_WaveData& b, const TMPars& p,
                                       plat::File* report);
  static float CorrelateEventFiles(const std::string& pathA, const std::string& pathB,
                                   const TMPars& p, plat::File* report);
  // Nothing is written when the folder holds no template (0), or when the band does not
  // fit the templates' sampling rate (-1, `refused` says why): an earlier report stays.
  static int CrossCorrelateTemplates(const std::string& folder, const TMPars& p,
                                     std::string* refused = nullptr);
  static int ReadCCTemplates(const std::string& reportPath, const std::string& matrixPath);

  // Why the last run was refused before it wrote anything (empty when it ran).
  std::string m_strRefused;
  // Records of the last run whose best correlation with a template lay only on the edge of
  // the search box (a grid point at plus or minus the searching distance): they were given
  // no location and are not counted as detected.
  int m_nBeyondSearch = 0;
  // Records of the last run whose detections could not all be written (a full disk): none
  // of their files and rows is written, they keep no mark and count as not detected; the
  // first reason the system gave.
  int m_nUnwritten = 0;
  std::string m_strUnwritten;
  // What of such detections stays on the disk without the rest (rows that could not be
  // taken out of the table, files that could not be removed), one text per record; empty
  // when nothing of them is there.
  std::vector<std::string> m_leftOnDisk;
  // The finished log of an earlier run of the same range that the last run's log replaced
  // (its "_OK.txt" name); empty when there was none.
  std::string m_strReplacedLog;
  // The log an earlier run of the same range left under the plain name (stopped, or
  // failed part-way) that this run's log replaced; empty when there was none.
  std::string m_strStoppedLog;
  // What the last run's log is, for its box: "Log in <file>" when the file holds every line
  // of the run, else that it could not be created or lacks lines, with the reason.
  std::string m_strLogSaid;

  // The log (null when none is open) and its path: after a run, the name it ended under
  // ("_OK.txt" only for a run that finished with every detection written).
  std::unique_ptr<plat::RecordFile> m_fpLog;
  bool m_bLogCut = false;  // lines of the log were lost for good: it does not hold its run
  std::string m_szLogPath;

  int m_nSta = 0;
  int m_nWin = 0;
  int m_nBefore = 0;
  int m_nNoiseLen = 0;
  int m_nGap = 0;
  std::vector<int> m_pUsedSta;
  std::vector<KZ_Vector3D> m_pSlowness;
  int m_nLen = 0;
  float m_fDt = 0.0f;
  std::vector<std::vector<float>> m_ppCC;
  std::vector<float> m_pAmpRatio;
  std::vector<std::string> m_ppLabel;
  TMCandidate m_Cand[kMaxCandidates];

 private:
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // False (`why` says what the reference lacks) when the window cannot be taken from it.
  bool SetupFromReference(const KZ_WaveData& ref, const TMPars& p, std::string* why);
  void ReleaseArrays();
  // Creates the log of the range with what was held: called before the first record is
  // scanned, when the run is sure to write.
  void GoAhead(const TMPars& p);
  // Ends the run: the log of a run that finished, with every line, detection and record
  // file written, moves to its "_OK.txt" name; m_strLogSaid says where the log is. A run that
  // never went ahead (it scanned nothing) writes nothing, and m_strRefused becomes
  // `nothingScanned`.
  void EndRun(int scanned, int detected, const std::string& nothingScanned);
  // Writes what the log holds in memory at the file's end, whole or not at all; false
  // (the text kept for the next try) when it could not.
  bool FlushLog();
  // Closes the log file after writing what it holds in memory.
  void CloseLog();

  // How a record is scanned: lags 0..nScan-1 of the correlation traces, peaks sought in
  // [peakFrom, peakTo). Event files use the whole record as the template allows; chunks
  // of a long recording examine only their own share so that overlaps count once.
  struct ScanPlan {
    bool chunk = false;
    std::int64_t origin = 0;   // sample index of the record start in the recording
    std::int64_t ownFrom = 0;  // detections are kept only within [ownFrom, ownTo)
    std::int64_t ownTo = 0;
  };
  int Detect(KZ_WaveDataSeg2& rec, TMTemplateArray& templates, int count, TMPars& p,
             const ScanPlan& plan);
  // Fills m_pUsedSta, m_pSlowness and m_ppLabel for a template; the number of stations
  // used and the smallest and largest template pick among them.
  int SelectStations(const KZ_WaveData& tpl, const KZ_WaveData& rec, int M, const TMPars& p,
                     int* minPick, int* maxPick);
  // The correlation rows of template `tpl` (index k of the set; one held in memory keeps
  // its window spectra) with the record in m_ppCC[0 .. *nUsed - 1], over *nScan lags. False
  // when the template gives no rows (another sampling rate, too few stations, too short).
  bool CorrelateTemplate(const KZ_WaveDataSeg2& tpl, int k, bool inMemory,
                         const KZ_WaveData& rec, const TMPars& p, const ScanPlan& plan,
                         int* nUsed, int* nScan);
  // The stack of the station rows for the source shift (ix dX, iy dY, iz dZ) in
  // m_ppCC[nUsed]; the station shifts in `shifts` when given.
  void StackAt(int nUsed, int nScan, int ix, int iy, int iz, double dX, double dY, double dZ,
               std::vector<int>* shifts);
  // With correlation traces asked for (m_nOutputFlag > 4, log open): the traces of every
  // surviving entry whose peak did not write them when it took its place.
  void WriteMissingStacks(KZ_WaveDataSeg2& rec, TMTemplateArray& templates, TMPars& p,
                          const ScanPlan& plan, double dX, double dY, double dZ, double jd,
                          double seconds);
  int WriteDetections(KZ_WaveDataSeg2& rec, TMTemplateArray& templates, TMPars& p,
                      const ScanPlan& plan, double dX, double dY, double dZ);
  // The station rows and the stack as a new ".sacs" file named from `base` (TMWriteNewStack).
  // Column 0 lies `seconds` after the whole second `julianDay` (the record's start).
  void WriteCorrelationTraces(const std::string& base, int rows, int columns, double julianDay,
                              double seconds);
  // Writes a scanned record back to its event file as it was read (data format code and
  // NOTE); clamped samples and a failed write are noted in the log, not in a box per file.
  int SaveScannedRecord(KZ_WaveDataSeg2& rec, const std::string& path);

  // The first candidate entry closer than the inter-event time to `time` (us), or -1.
  int EntryAt(double time, float interevent) const;
  // A fresh entry for a peak of correlation cc: appended, or in a full table the weakest
  // entry when it is weaker than cc; -1 when the table keeps its entries.
  int NewEntry(float cc);

  // While the run is not yet sure to go ahead, what it logs is held here and no log file
  // exists; the log is created with this text once the run starts.
  bool m_bLogHeld = false;
  std::string m_strHeldLog;
  // The log file of the run exists; the lines logged since the file last took them (a
  // write that failed, a full disk, is tried again with the next ones), and the first reason
  // a write of the log failed.
  bool m_bLogMade = false;
  // A record file of the run could not be written back (an earlier mark that the run
  // takes back): the run has not finished its work.
  bool m_bFileUnwritten = false;
  std::string m_strLogPending;
  std::string m_strLogFailure;

  int m_nCand = 0;
  // The velocities the run was given (those of the experiment's parameter file): a record
  // whose NOTE gives none above 0 is scanned with these, not with the previous record's.
  bool m_bParVelocities = false;
  float m_fParVelocity[3] = {};
  TMCorrelator m_corr;
  std::vector<std::vector<TMWindowSpectrum>> m_spec;  // per template and station (cached)
  std::vector<int> m_specBlock;   // 2 x block size (+1 with mean removal) of the cache
  std::vector<double> m_written;  // absolute times (us) of detections written by the scan
};
