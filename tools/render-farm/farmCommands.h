// farmCommands: the command lines render-farm runs, made from its options
// and its places; running them is renderFarm's.
//
//   FarmPlaces places{capture, pieceFolder, music, work, kept};
//   ChildProcess parallel;
//   parallel.start(parallelCommand(options, places, "4", threadsSet), {.feedInput = true}, error);
//   parallel.write(...chunkNumbers({1, 3})...);
//   ... joinCommand(options, places), muxCommand(...)
//
// Local programs get their words as they are; only the job that parallel
// hands to a shell, here or over ssh, is one string, with every value in it
// quoted for that shell. ffmpeg and ffprobe get every path as "file:PATH"
// of an absolute path, so that no name is taken for a protocol or an option.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "farmOptions.h"
#include "frameRange.h"

struct FarmPlaces {
    std::string capture;     // the capture binary, at the same path on every host
    std::string pieceFolder; // the piece's folder (toolPieceFolder.h): each chunk runs in it and names it
    std::string music;       // the piece's music, laid over the joined video
    std::string work;        // the farm's own folder for the chunks, absolute
    std::string kept;        // where finished chunks are kept and joined from, absolute
};

// The word as a POSIX shell reads it back: as it is when it holds nothing
// the shell treats specially, otherwise in single quotes.
std::string shellWord(const std::string& word);

// capture's words for every chunk, before its --chunk and --out: the
// range, the piece's folder and the encoding.
std::vector<std::string> chunkCaptureWords(const FarmOptions& options, const FarmPlaces& places);

// ".mp4" or ".mov": each chunk is in the video's container.
std::string chunkExtension(const FarmOptions& options);
// The chunk's video in the work folder, for chunk "{}" the pattern parallel
// fills in.
std::string chunkVideo(const FarmOptions& options, const FarmPlaces& places, const std::string& chunk);

// parallel's command line, jobs (its -j) at once; the job reads the chunk
// number from parallel's input, which chunkNumbers gives. threadsSet:
// LP_NUM_THREADS is set here and so goes to the other hosts too.
std::vector<std::string> parallelCommand(const FarmOptions& options, const FarmPlaces& places, const std::string& jobs,
                                         bool threadsSet);
std::string chunkNumbers(const std::vector<int>& chunks);
// parallel's --sshlogin for hosts that parseLogins read, each with
// sshOptions().
std::string parallelLogins(const std::vector<FarmLogin>& hosts);
// ssh's options for every host: no password asked, and a host that stops
// answering given up within about 20 s.
std::vector<std::string> sshOptions();
// "user@host" or "host", as the farm names a host.
std::string loginName(const FarmLogin& login);
// ssh to the host with sshOptions(), running remoteCommand in its shell.
std::vector<std::string> sshCommand(const FarmLogin& login, const std::string& remoteCommand);
// How many times a chunk is tried on other hosts, each time on the hosts
// where no chunk has failed.
constexpr int chunkAttempts = 3;
// parallel's log of every attempt at a chunk on other hosts: the host, and
// how it ended.
std::string jobLog(const FarmPlaces& places);

// The chunks of all in order, each with its exact length, as ffmpeg's
// concat demuxer reads a list written beside them in the kept folder.
std::string concatList(const FarmOptions& options, FrameSpan all);
std::string concatListPath(const FarmPlaces& places);
std::string joinedVideo(const FarmOptions& options, const FarmPlaces& places);
// Prints the time base of the chunks' video as the concat demuxer joins
// them, and every packet's pts and dts in decode order.
std::vector<std::string> packetsCommand(const FarmPlaces& places);

// How the joined packets are stamped: a frame lasts tick of the time base,
// and the decode times run delay frames ahead of the first picture, the
// most that any chunk's encoder put its decode times ahead of its pictures.
struct JoinTiming {
    int64_t tick = 0;
    int64_t delay = 0;
};
// From packetsCommand's output at fps; false with error when its time base
// holds no whole number of ticks in a frame or a packet is off its tick.
bool readJoinTiming(const std::string& probed, int fps, JoinTiming& timing, std::string& error);

// Joins the chunks' videos without encoding them again, every decode time
// on one frame after the last.
std::vector<std::string> joinCommand(const FarmOptions& options, const FarmPlaces& places, const JoinTiming& timing);
// The joined video with the music of exactly its frames (the first frame at
// or after --from, for frames / fps seconds), or alone without music, into
// target.
std::vector<std::string> muxCommand(const FarmOptions& options, const FarmPlaces& places, int64_t frames,
                                    bool withMusic, const std::string& target);
