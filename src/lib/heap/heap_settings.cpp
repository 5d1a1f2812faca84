// The programs' heap is jemalloc's. An open builds tens of megabytes of small objects at once; where the
// first touch of every page is a costly fault, transparent huge pages (asked for with MADV_HUGEPAGE on
// each mapping jemalloc makes) cut those faults by 512 and an open of 10,000 records by a quarter.
// jemalloc reads this variable before its first allocation.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "thp:always,metadata_thp:auto";
}
