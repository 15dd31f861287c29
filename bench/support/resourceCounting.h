// Counting what a stretch of code creates: heap allocations, through a
// replaced global operator new, counted on the calling thread only; and GL
// objects, through counting wrappers around every GL entry point that
// creates a name.
//
//   wrapGLCreators();                 // once, with a context current
//   startCounting(true);              // true: put allocations down to the
//   ...work...                        //   GL driver or to us, by call stack
//   const ResourceCount c = stopCounting();
//
// A software driver compiles state variants lazily with a C++ JIT, whose
// allocations land in the same operator new: with attribution on, each
// allocation is put down to the driver when a GL library stands on its call
// stack. Attribution is slow; leave it off for timed runs.
#pragma once

struct ResourceCount {
    long heapAllocations = 0;   // all of them, the driver's included
    long driverAllocations = 0; // those made inside the GL driver (attributed runs only)
    long glObjects = 0;
};

void wrapGLCreators();
void startCounting(bool attribute);
ResourceCount stopCounting();
