// One acoustic-emission event as recorded: 16-bit samples of every channel, the fixed
// header and the first-arrival picks of every channel. Knows the numbered event files of
// an experiment (folders of a thousand events) and steps through them; the SEG-2, .aew
// and long-record classes (AEWaveSeg2.h) override its reading and naming.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "aecore/catalogue/AEHRecord.h"
#include "aecore/waveform/AEWHeader.h"
#include "base/numerics/KZ_TSanaAR.h"

struct AESensorTable;
namespace plat {
class File;
}
class CAEHypo;
class CAETemplateSet;

// Work arrays of the picker and the source parameters hold this many elements.
constexpr int AEW_WORK_SIZE = 16420;
// Channels a record may have; event files claiming more are refused as damaged.
constexpr int AEW_MAX_CHANNELS = 256;

// Which recording a file holds, as the file itself says: its set, event number and start
// time (the seconds count to the microsecond and the calendar), read when the file is read
// from the numbered event file's header, a SEG-2 file's descriptor and notes (AE#=,
// TIME_SEC_USEC, the acquisition date and time) or an .aew file's header; a file of a
// NAME.VEL folder is a velocity shot. Never from the file's name. Not known for a waveform
// that no event file gave (a long recording's slice, the old layout).
struct AEWIdentity {
  bool known = false;
  std::string set;   // the set the file names; empty where it names none
  int event = -1;    // the event number the file names; -1 where it names none
  bool event16 = false;  // the file keeps only the low 16 bits of the number
  bool timed = false;    // the file carries its start time in seconds and microseconds
  // The file carries no seconds count, but its clock's fraction of the second (a SEG-2
  // acquisition time "hh:mm:ss.uuuuuu"): `usec` holds it, `sec` nothing.
  bool clockUs = false;
  std::int32_t sec = 0, usec = 0;
  std::int16_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool shot = false;

  // The file names event n, or names no event: where it keeps the number's low 16 bits
  // only, those of n (the numbers that share them are told apart by the start time).
  bool Names(int n) const;
  // The calendar is a date and a time of day, not the zeros of a file that names none.
  bool HasCalendar() const;
  // The file says when its recording started to the microsecond: by its start time, or by
  // its calendar and the clock's fraction of the second.
  bool HasStart() const { return timed || (clockUs && HasCalendar()); }
  // "event 5 of set CUBE, recorded 2024/05/01 10:00:37, started at 37.123456 s", with the
  // parts the file names.
  std::string Text() const;
  // The identity of what the header says (a numbered event file's header).
  static AEWIdentity OfHeader(const AEWHeader& h);
};

// Options of the automatic pick (absent: factor 3 and no templates).
struct AEPickOptions {
  float fPolarityFactor = 3.0f;
  CAETemplateSet* pTemplates = nullptr;
  // AR order of the noise and signal models of the change-point pick.
  int nAROrder = 5;
  // The change point between the two models places the first pick (the trace page's
  // "Finds change point" commands); otherwise the noise-model picker places it, which
  // holds up better on quiet onsets.
  bool bChangePoint = false;
};

// How the numbered event file a record was read from holds it: its magic and version
// (which blocks follow the samples), the header bytes as the file held them, and any bytes
// after the last block. A run that rewrites a set's files writes each one in this layout,
// changing only the fields the run changed in the record: the file's own sample range (a
// recorder may write its ADC range there, which the load replaces by the samples'), its
// older version and its sample count stay what they were.
struct AEWFileLayout {
  bool known = false;
  bool odd = false;     // a 7-byte magic, no version character
  char version = '0';   // '3' and above: a pick block; '5' and above: a gain block
  std::uint8_t header[AEW_FILE_HEADER_BYTES] = {};  // as held (odd: byte 7 zero)
  AEWHeader loaded{};   // the header as the load left it (the samples' range computed)
  std::vector<std::uint8_t> tail;  // bytes after the blocks the reader takes
};

class CAEWave {
 public:
  CAEWave();
  virtual ~CAEWave();
  CAEWave(const CAEWave&) = delete;
  CAEWave& operator=(const CAEWave&) = delete;

  // Virtual operations, in the order the file classes override them.
  virtual int Save();
  virtual int SaveAs(const std::string& path);
  virtual int ReadSamples(const std::string& path, std::int16_t* buffer);
  virtual int Load(const std::string& path);
  virtual int Step(int step);
  virtual int NextFile(int event, std::int16_t* buffer);
  virtual int OpenEvent(int event);

  bool Allocate(int channels, int samples, std::int16_t rate);
  int LoadAew01(const std::string& path);
  int LoadOld(const std::string& path);
  // Writes the waveform as AE event `event` of the set (`velocityNumber` 0), or as shot
  // `velocityNumber` of its velocity measurement, making the folder it goes into when the
  // set has none yet; 0, said, when the folder cannot be made or the file written.
  int SaveNumbered(int event, int velocityNumber);
  // The thousand's folder of the set that AE event `event` is written into (NAME.<thousands>).
  std::string NumberedFolder(int event) const;
  void SetFileSet(const std::string& name, const std::string& folder, int event, int fileNo);
  std::string GetStartTimeText() const;
  void UpdateRange();
  int GetNumChannels() const { return m_pHeader ? m_pHeader->nChannels : 0; }

  // Picks.
  int AutoPick(int channel, int startPick, int offset, int end,
               const AEPickOptions* options = nullptr);
  void SetPick(int sample, float amplitude, float rise, float sn, std::int16_t polarity,
               int channel);
  void SetPicks(const float times[], const float amplitudes[], const float rises[],
                const float sn[], const std::int8_t polarities[], const std::int8_t sensors[],
                int n);
  int SetPicksFromRecord(const AEHRecord& rec);
  // The header's calendar, start second and microseconds into `rec` (every road that
  // stores an event's record takes its date and time from here).
  void CopyDateTime(AEHRecord& rec) const;
  float GetPickSample(int channel) const;
  bool CheckWaveform(int flag) const;
  float PeakToPeak(int channel) const;
  float NoiseSum(int channel) const;
  bool IsPulseShot(int channel, int index) const;

  // Into the catalogue engine's current record (defined with the engine's processing):
  // Fc and the two Mw (returns the arrivals used; 0: none, Fc and Mw 0); picking and
  // location of the event in [start, end] (whole record when both < 1), re-picking the
  // channels left out and checking the onsets (the final arrival count, 0 when the
  // waveform check fails); and the full processing: picking repeated around the located
  // origin, template picks, source parameters and mechanism.
  int SourceParameters(CAEHypo* hypo);
  int PickAll(CAEHypo* hypo, int start, int end, int check);
  int ProcessEvent(CAEHypo* hypo, int start, int end, int check);
  // Second-order integration of x[0..n-1] in place, w being the sample interval in seconds.
  static void IntegrateSeries(float x[], int n, float w);

  // SEG-2 keywords and the event-file writers of the other layouts.
  void ParseSeg2FileString(const char* text);
  void ParseSeg2TraceString(const char* text, int trace);
  int SaveSeg2Event(const std::string& path, const AEHRecord& rec, const AESensorTable& sensors);
  int SaveAew(const std::string& path, const AEHRecord& rec, const AESensorTable& sensors);

  // The path of event i of the set the current path belongs to.
  std::string EventPath(int event) const;
  // The set the current path belongs to, as SetFileSet takes it: F/N.kk/iiiiii.WAV (or
  // F/N.VEL/vvvvvv.WAV) is set N in folder F; a file in a folder without a suffix gives
  // that folder's name and its parent. Without a folder in the path, the set last given.
  void EventSet(std::string* name, std::string* folder) const;
  // A shot of the set's velocity measurements (a file in an N.VEL folder): its number is
  // the shot's, not an AE event's.
  bool IsVelocityShot() const;
  // The event in hand and then the events that stepping on from it reaches, in order:
  // every number after it up to the gap at which Step gives up, each with its file's
  // path as named on disk. Only the event in hand where events are no files of their own.
  std::vector<std::pair<int, std::string>> FollowingEventFiles() const;
  // The first number from `from` to `to` (counting down when `to` is below `from`) whose
  // event file the set holds, -1 when it holds none of them. Where events are no files of
  // their own every number counts as held.
  int EventFileIn(int from, int to) const;
  // The file OpenEvent reads event i from (as built, before the case on disk is found);
  // empty where events are not files of their own (a long recording).
  virtual std::string EventFile(int event) const { return EventPath(event); }

  std::string m_strName = "TEST0000";
  std::string m_strFolder = "C:";
  std::string m_strPath;
  char m_szComment[512] = {};
  std::int16_t m_nSaveState = 0;
  std::int16_t m_nViewMode = 0;
  std::int32_t m_nEvent = 0;
  std::int32_t m_nFileNo = 0;
  std::unique_ptr<AEWHeader> m_pHeader;
  // Samples, channel after channel; then one element per channel in each pick array.
  std::vector<std::int16_t> m_pSamples;
  std::vector<float> m_pPickTime;  // microseconds from the first sample
  std::vector<float> m_pPickAmp;
  std::vector<float> m_pPickSN;
  std::vector<float> m_pSpareA;
  std::vector<float> m_pSpareB;
  std::vector<float> m_pPickRise;  // microseconds
  std::vector<std::int16_t> m_pPolarity;
  std::vector<std::int16_t> m_pSpareFlag;
  std::vector<std::int32_t> m_pSensor;   // channel shown at each position
  std::vector<std::int32_t> m_pArrival;  // arrival index in the catalogue record
  std::int32_t m_nCurChannel = 0;
  std::vector<float> m_pGain;
  std::vector<double> m_pAic;             // AIC curve of the last automatic pick
  std::vector<double> m_pSpectrum;        // AR power spectrum of the source parameters
  std::unique_ptr<KZ_Ary_> m_pSeries;     // series under analysis, indices from 1
  std::unique_ptr<KZ_Ary_> m_pCoef;       // AR coefficients
  std::unique_ptr<KZ_Ary_> m_pErrNoise;   // noise-model prediction errors of the picker
  std::unique_ptr<KZ_Ary_> m_pErrSignal;  // signal-model prediction errors
  std::vector<float> m_pDither;           // 100 counts of unit Gaussian noise per sample, scaled
                                          // to each channel's noise when picking; drawn from
                                          // the channel picked, the same for the same samples
  KZ_TSanaAR m_AR;                        // the picker of every pick of this record
  std::int32_t m_nAicFirst = 0;
  std::int32_t m_nAicLast = 0;
  std::int32_t m_nLastPick = 0;
  std::int32_t m_nLastChannel = -1;
  double m_dStartJD = 0.0;  // start as a Julian day, from a SEG-2 TIME_BEGIN
  // The file read last was shorter than its header says: its missing values are zeros.
  bool m_bShort = false;
  // The samples in memory were changed by a filter since the file was read: they are no
  // longer the recording, and are written over a file only when the user says so.
  bool m_bFiltered = false;
  // Why the last SaveAs of an event file failed ("Save file failed!!" and the writer's
  // reason); empty after one that wrote the file.
  std::string m_strWriteFailure;
  // A run that says a failed write in its own end box (where it stopped, what remains)
  // sets this: the write then leaves its reason in m_strWriteFailure without a box.
  bool m_bRunSaysWriteFailure = false;
  // Why the last SourceParameters left Fc or Mw unknown; empty when it estimated both.
  std::string m_strSourceNote;
  // The identity of the file read last (see AEWIdentity).
  AEWIdentity m_Identity;
  // The layout of the numbered event file read last (unknown after any other reader, and
  // after Allocate), and whether writes keep it: a run that rewrites the set's files sets
  // this, so that SaveAs writes a file as it held the record, with what the run changed.
  // A record the file's layout cannot carry (picks in a file without a pick block, gains
  // other than 1 in one without a gain block) is written in the current layout instead,
  // the header's other fields still as the file held them.
  AEWFileLayout m_FileLayout;
  bool m_bKeepFileLayout = false;
  // The file in hand is AE event n by its own header or notes (see AEWIdentity::Names);
  // event 0 is an event like any other. A waveform no event file gave is the event of its
  // number.
  bool HoldsEvent(int n) const;

 protected:
  // Reads a numbered event file; 0 (record unchanged) when it cannot be opened or its
  // header is damaged.
  int ReadNumbered(const std::string& path);
  // True when the samples and every per-channel array hold what the header's counts say,
  // so a writer never reads past them; otherwise shows "Save file failed!!".
  bool CanWrite() const;
  // Fills the dither table added to the samples before picking: n values for the samples
  // from `first` on of the channel whose seed is given.
  void FillDither(std::uint64_t seed, int first, int n);
  int WriteSeg2(const std::string& path, const AEHRecord* rec, const AESensorTable* sensors);
  // Notes the layout of the numbered event file `f` (of `length` bytes) just read, with its
  // header image, and the bytes after its last block when it was read whole.
  void KeepLayout(plat::File& f, long long length, bool odd, char version,
                  const std::uint8_t* image, bool complete);
  // The held layout's blocks carry every pick and gain of the record (a block the file
  // lacks reads back as zeros and gains of 1).
  bool LayoutCarriesRecord() const;
  // `image` (the record's header encoded) as the held file's header, each field as the file
  // held it unless the record's differs from the load's; the held magic when `asHeld`.
  void HeaderAsHeld(std::uint8_t* image, bool asHeld) const;
  // Notes why a write failed, and says it unless a run says it (m_bRunSaysWriteFailure).
  void SayWriteFailure(const std::string& text);
};

// Decimal value of the six characters before a path's last `suffixLength` characters (of
// the whole name there when it is seven to nine digits), or -1 when they are not digits.
int AEW_EventNumberOfPath(const std::string& path, int suffixLength);

// The path of event i of the set the event file `path` belongs to, named as that kind of
// set names its files (a numbered set's NAME.kk/iiiiii.wav, a flat set's iiiiii.aew or
// iiiiii.sg2, a velocity set's shots); `path` need not exist.
std::string AEW_EventPathOfSet(const std::string& path, int event);

// Makes `folder` when it is not there yet (one level: its parent must exist). Empty when
// the folder is there afterwards; otherwise the sentence that says why it could not be made.
std::string AEW_MakeFolder(const std::string& folder);
