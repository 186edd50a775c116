// A library named like the algorithm library that lacks its entry.
extern "C" __attribute__((visibility("default"))) int OrvikLiteExportMissing()
{
    return 0;
}
