// What an interrupted run (SIGINT, SIGTERM, SIGHUP; on Windows Ctrl+C, Ctrl+Break, closing the
// console) must not leave behind: the temporary files the workers hold, the progress line, and the
// output directories made for files that all failed. The system's interrupt code
// (files.cpp, files_windows.cpp) calls endInterrupted(); everything else here is portable.
#pragma once

#include <cstdint>
#include <string>

namespace dg2app {

constexpr unsigned kTempSlots = 1024;

// A temporary file's name in the table that an interrupt removes: each thread enters its names in
// its own slot (0 to kTempSlots - 1). While one exists no interrupt can pass between creating a
// file and entering its name; once an interrupt began, none can be made any more.
class TemporaryEntry {
  public:
    TemporaryEntry();  // waits while an interrupt removes the temporary files
    TemporaryEntry(const TemporaryEntry&) = delete;
    TemporaryEntry& operator=(const TemporaryEntry&) = delete;
    ~TemporaryEntry();
    // Enters name in slot, false when the run is being interrupted or the name is too long.
    // Returns the slot's copy of the name through path, for mkstemp to fill in.
    bool enter(unsigned slot, const std::string& name, char** path);

  private:
    bool locked_;
};

// Takes slot's name out of the table (the file was renamed or removed).
void leaveTemporary(unsigned slot);

// The open file behind slot's name, which the interrupt lets go of before removing the name: on a
// FUSE mount a removed file that is still open lives on as a hidden file, and keeps its
// directory from being removed.
void noteTemporaryHandle(unsigned slot, intptr_t handle);

// Closes slot's noted handle with the system's close and forgets it, never while the interrupt
// lets go of it: the interrupt then never touches a number that was closed and reused. Returns
// what close returned.
int closeTemporaryHandle(unsigned slot, intptr_t handle, int (*close)(intptr_t));

// Why a file was not made when the run is being interrupted.
constexpr char kInterrupted[] = "interrupted";

// Makes directory and the parents it lacks, remembering those it made. False with a reason.
bool makeDirectories(const std::string& directory, std::string& reason);

// Removes again the directories makeDirectories made that are empty (their files all failed),
// deepest first.
void removeEmptyMadeDirectories();

// The interrupt's cleanup: no temporary file is made from now on, those in the table are
// removed, the progress line is cleared and empty made directories go. Never returns the lock
// it takes, so that nothing new is made before the process ends.
void endInterrupted();

// status, for main to return, once it is sure that no interrupt is under way: one that is waits
// here for the interrupt to end the process (else the run could end first, half cleaned up).
int statusUnlessInterrupted(int status);

// Removes one temporary file (the system's call: unlink, DeleteFileW).
void removeTemporaryFile(const char* path);

// Lets go of a temporary file's handle as the process ends, without closing a number that another
// thread might still write to (POSIX: /dev/null takes the descriptor's place).
void releaseTemporaryHandle(intptr_t handle);

}  // namespace dg2app
