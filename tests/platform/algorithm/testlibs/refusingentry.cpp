// A library named like the algorithm library whose entry always refuses.
extern "C" __attribute__((visibility("default"))) int OrvikLiteExport(void **algorithm)
{
    if (algorithm)
        *algorithm = nullptr;
    return 7;
}
