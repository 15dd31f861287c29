#!/usr/bin/env bash
# Runs the whole suite on build/ and then again on build-asan/ (but for the
# picture comparisons named below), the build with the address and
# undefined-behaviour checks; both must pass. Runs inside
# tests/xsession.sh. Arguments go to both CTest runs.
#   PIECE_SKIP_SANITIZED=1   leaves out the second run (for a quick local try)
#
# Without arguments the soaks (label "soak": the piece in its window, and a
# capture to video) run after the rest, so that the memory they measure is
# their own and not the load of other tests. With eight cores or more they
# run side by side; with fewer, one after the other, as the capture would
# take the window's processor time and with it many of the frames whose
# memory the window soak judges.
# A test that fails is run once more: on a shared machine the window tests'
# timing and LeakSanitizer's stop of all threads fail now and then under
# load; a fault of the code fails both times.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs=$(nproc)
status=0
# Left out of the sanitized run: the tests whose work is to render many
# whole frames along two paths and compare the pictures. They read no
# outside input, and every line they run is run under the checks by
# shorter tests; under the checks they took a fifth of its time.
picturesOnly='^(AppTest\.AFrameRenderedFromFiveFramesBackIsTheFrameOfARenderFromZero'
picturesOnly+='|CaptureRender\.SkippingTheRunsNothingReadsChangesNoPicture'
picturesOnly+='|CaptureFiles\.TheFramesOfTwoChunksAreTheFramesOfTheWhole'
picturesOnly+='|CaptureFiles\.ACaptureFromOneSecondGivesTheFilesOfACaptureFromZeroAndSoAgain'
picturesOnly+='|CaptureWindow\.ACapturedFrameIsWhatTheWindowShows'
picturesOnly+='|CaptureHeadless\.GivesTheFramesOfACaptureWithADisplay'
picturesOnly+='|PreviewTest\.AFrameShownAfterASeekIsTheFrameThatPlayingToItShows'
picturesOnly+='|PreviewTest\.WithAProgramThatDiscardsASeekShowsTheWindowsPicture'
picturesOnly+='|CaptureFiles\.FromAndToSelectTheFramesWithSNotAfterKOverFpsBeforeE'
picturesOnly+='|CaptureRender\.FrameKShowsTheMusicAtKTimes1000OverFpsWholeMilliseconds'
picturesOnly+='|AppTest\.WithoutMusicRendersTheStillPictureOfTimeZeroEveryFrame'
# The joins' timing measured packet by packet, and two writers racing for
# one name: what they check is ffmpeg's output and the file system's
# order; the farm's code under the checks is run by its shorter tests.
picturesOnly+='|Each/CaptureVideo\.IsH264WithEveryFrameOnItsTickAndTheMusicOfItsFrames/farm.*'
picturesOnly+='|CaptureTwoWriters\.LeaveAWholeVideoWhicheverEndsLast'
# the encodings read back against the frames, and the bytes of two
# encodes compared (the encoder's work is ffmpeg's; the float frames, the
# farm's join and the refusals stay in):
picturesOnly+='|Each/CaptureLossy\..*|CaptureEncodingHosts\..*'
# and the folder rule's renders from other folders: paths, not input.
picturesOnly+='|PieceFolderGiven\..*|EachTool/PieceFolderFromAnywhere\..*'
# The piece's window with broken data files and without a sound device:
# the window's timing, for loaders that the fuzz targets run under the
# same checks with far more inputs.
picturesOnly+='|Files/PieceWithBadData\..*|Sound/PieceWithoutSound\..*'
# and the farm over ssh hosts in network namespaces, which tests the
# network's timing: its host checks run sanitized in the farm's tests
# through a stand-in ssh.
picturesOnly+='|RenderFarmHosts)$'
# run JOBS DIR [CTest arguments]
run() {
  ctest --test-dir "$2" --output-on-failure -j "$1" --repeat until-pass:2 "${@:3}" || status=1
}
if [[ $# -eq 0 ]]; then
  run "$jobs" "$root/build" -LE '^soak$'
  run "$(( jobs >= 8 ? 2 : 1 ))" "$root/build" -L '^soak$'
else
  run "$jobs" "$root/build" "$@"
fi
if [[ "${PIECE_SKIP_SANITIZED:-}" != 1 ]]; then
  echo "test: the same suite with the address and undefined-behaviour checks (build-asan/)"
  # Any report ends the program with a failure, which fails its test.
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:allocator_may_return_null=1:detect_stack_use_after_return=0
  # use_tls=0: the leak check's scan of other threads' thread-local storage
  # now and then reads a range of a thread that the GL driver is tearing
  # down at exit and crashes the check itself ("Tracer caught signal 11",
  # in ScanRangeForPointers). Without that scan nothing held only in
  # thread-local storage counts as reachable, so the check can report more,
  # never less; the libraries whose thread-local state then shows are in
  # the suppressions.
  export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/leaks.supp:print_suppressions=0:use_tls=0"
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  run "$jobs" "$root/build-asan" -E "$picturesOnly" "$@"
fi
exit $status
