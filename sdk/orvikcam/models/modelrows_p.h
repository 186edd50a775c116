// The registered camera models, in slot order. Included once, by
// modelregistry.cpp, so that the rows and their registration form one
// translation unit.
//
// A "(USB2.0)" twin directly follows its first row and shares its class
// values and factory; its flags carry MF_USB2_LINK instead of MF_SUPERSPEED.
// Rows register their flags before completion (FinishModelRecord).

// Defaults beyond the class table's common columns.
struct ModelExtras {
    // Non-zero only in the cooled presets, and the rows that use those presets carry MF_FAN. Keep
    // the two in step when a model is added.
    std::uint32_t fanSpeedMax;
    // Equals fanSpeedMax in the presets below, so cooled models start with the fan at its highest
    // speed.
    std::uint16_t defaultFanSpeed;
    // The rows with MF_TRIGGER_EXTERNAL are the ones whose class sets 4 here; the others have 0.
    std::uint32_t ioLineCount;
    std::uint8_t defaultTec; // cooler on in the factory preset
    // A value of 50 therefore means 5.0 degrees. Zero is a real target too, used by the Rona
    // classes, and not a sign that the value is unset.
    std::int32_t defaultTecTarget; // 0.1 degrees Celsius
    std::uint8_t preferHighDepth; // the deepest raw format on a USB 3 link
    // Set for Eigg, Canna, Sanda and SandaV4, which are also the classes whose rows carry
    // MF_BIN_OR_SKIP.
    std::uint8_t defaultSkip;
    // registerRow copies this without comparing it with resCount, so a new value has to suit the
    // class's own table. The classes that use 1 have two or three entries.
    std::uint32_t defaultResolution;
};

// Values shared by every row of one model class. A null colorMatrix marks a
// monochrome class (no tone curve).
struct ModelClass {
    // The record keeps this pointer, so the text must be a literal or have static storage.
    const char *classCode;
    // The pointer ends up in the record as resTable, and entry 0 also supplies sensorWidth and
    // sensorHeight. The table therefore can't be empty, and its largest mode must stay first.
    const ResolutionEntry *resolutions; // entry 0: the full sensor
    // Becomes videoResCount, which limits how many entries FinishModelRecord reads; a number above
    // the true length would make it read past the table.
    std::uint32_t resCount;
    // Pixels are taken as square: registerRow writes this one value as both width and height.
    float pixelUm;
    // Zero for several classes, such as Stroma, Rona and Feldspar. In the classes below it never
    // exceeds resCount.
    std::uint32_t stillResCount;
    std::uint32_t speedMax;
    // Equal to speedMax in all classes but Islay, where it is 1 of 2, and Whimbrel, where it is 2
    // of 3.
    std::uint8_t defaultSpeed;
    // In percent, so 100 to 5000 spans a gain of 1 to 50.
    std::uint16_t gainMin;
    std::uint16_t gainMax;
    std::uint16_t gainDefault;
    // The middle value isn't 256 in every class: it is 50 for Fetlar, 100 for Raasay and Lismore,
    // 221 for Agate and 0 for monochrome classes. Code that reads these gains can't take 256 as
    // given.
    std::uint32_t wbGain[3];
    // Must point to nine values, because registerRow copies exactly that many into the record. A
    // pointer lets several classes share one matrix.
    const double *colorMatrix;
    ModelExtras extras;
};

// One USB identity of a class. Everything that can differ between a model and its USB 2 twin sits
// here, while the rest comes through the class pointer.
struct ModelRow {
    const ModelClass *model;
    const char16_t *displayName;
    // Entries left out are zero, which FindModelByProductId refuses to look up. A second id serves
    // the same model: 0x2106 and 0x1088 both lead to Foula.
    std::uint16_t productIds[3];
    // Needs 64 bits, as values such as 0x450831C2449 go well beyond 32. Bits that follow from
    // others may be left out here, since completion adds them.
    std::uint64_t flags;
    ModelFactory factory; // null until the model's class is built
};

// Taking the array by reference lets the compiler deduce its length. Passing a plain pointer
// doesn't compile, so a count can't drift from its table.
template <std::size_t N>
constexpr std::uint32_t countOf(const ResolutionEntry (&)[N])
{
    return N;
}

// All defaults zero: no fan, no lines, cooler off, entry 0 as the default resolution.
constexpr ModelExtras kPlain {};
// These initialisers go by position, in the member order of ModelExtras. Inserting a member
// anywhere but at the end would shift the later values without an error wherever the types still
// fit.
constexpr ModelExtras kSkip {0, 0, 0, 0, 0, 0, 1, 0};
constexpr ModelExtras kDefaultResolution1 {0, 0, 0, 0, 0, 0, 0, 1};
constexpr ModelExtras kSkipDefaultResolution1 {0, 0, 0, 0, 0, 0, 1, 1};
constexpr ModelExtras kDeepest {0, 0, 0, 0, 0, 1, 0, 0};
// Fan at 4 of 4, four lines, cooler on with a target of 0 degrees, deepest raw format preferred.
constexpr ModelExtras kCooledFan4Io4Deepest {4, 4, 4, 1, 0, 1, 0, 0};
// Fan at 1 of 1, cooler on with a target of 5.0 degrees, no lines. The next preset differs only in
// its four lines.
constexpr ModelExtras kCooledFan1Target50 {1, 1, 0, 1, 50, 0, 0, 0};
constexpr ModelExtras kCooledFan1Io4Target50 {1, 1, 4, 1, 50, 0, 0, 0};
constexpr ModelExtras kIo4 {0, 0, 4, 0, 0, 0, 0, 0};

// Resolutions: width, height, nominal frame rate, ratio.
constexpr ResolutionEntry kResIslay[] = {{1920, 1200, 30, 1, 1}, {960, 600, 65, 2, 1}};
// The last two numbers are the reduction against entry 0: 2048 * 1 / 2 = 1024 and 1536 * 1 / 2 =
// 768.
constexpr ResolutionEntry kResJura[] = {{2048, 1536, 53, 1, 1}, {1024, 768, 85, 2, 1}};
// The smaller width is 1216 although 2448 / 2 is 1224. Sizes have to be read from the table and
// can't be computed from the ratio.
constexpr ResolutionEntry kResTiree[] = {{2448, 2048, 35, 1, 1}, {1216, 1024, 50, 2, 1}};
// Here the half width is the exact 1224. This table and the class code are all that separates
// TireeV2 from Tiree.
constexpr ResolutionEntry kResTireeV2[] = {{2448, 2048, 35, 1, 1}, {1224, 1024, 50, 2, 1}};
constexpr ResolutionEntry kResColonsay[] = {{3072, 2048, 30, 1, 1}, {1536, 1024, 38, 2, 1}};
// The second entry has a ratio of 2 but isn't half the sensor: half would be 2000 x 1500, and its
// shape differs as well.
constexpr ResolutionEntry kResWhimbrel[] = {{4000, 3000, 25, 1, 1}, {2048, 1080, 50, 2, 1}};
// Rounded in both directions: 5440 / 2 = 2720 is listed as 2736, and 5440 / 3 = 1813.3 as 1824.
constexpr ResolutionEntry kResKerrera[] = {
    {5440, 3648, 15, 1, 1}, {2736, 1824, 50, 2, 1}, {1824, 1216, 60, 3, 1}};
// A single entry, shared by the five Stroma classes and Ulva.
constexpr ResolutionEntry kResStroma[] = {{1360, 1024, 15, 1, 1}};
// The second mode keeps the full width at about half the height, 1092 of 2200 rows, and its ratio
// stays 1:1. Pixels of that mode aren't scaled alike in both directions if it covers the whole
// sensor.
constexpr ResolutionEntry kResRona[] = {{2748, 2200, 7, 1, 1}, {2748, 1092, 13, 1, 1}};
// The small mode is exactly a third, 2448 / 3 = 816 and 2040 / 3 = 680, yet its ratio says 1:1. A
// ratio of 1 is therefore no proof of full size.
constexpr ResolutionEntry kResFetlar[] = {{2448, 2040, 4, 1, 1}, {816, 680, 30, 1, 1}};
constexpr ResolutionEntry kResEigg[] = {{3584, 2746, 8, 1, 1}, {1792, 1372, 26, 2, 1}, {896, 680, 70, 4, 1}};
constexpr ResolutionEntry kResEiggV4[] = {
    {3664, 2748, 7, 1, 1}, {1832, 1374, 40, 2, 1}, {912, 686, 100, 4, 1}};
constexpr ResolutionEntry kResCanna[] = {{4096, 3286, 7, 1, 1}, {2048, 1644, 22, 2, 1}, {1024, 822, 60, 4, 1}};
constexpr ResolutionEntry kResRaasay[] = {{1600, 1200, 12, 1, 1}, {800, 600, 30, 2, 1}};
// The third entry is cut slightly below a true third, which would be 682.7 x 512.
constexpr ResolutionEntry kResLismore[] = {{2048, 1536, 11, 1, 1}, {1024, 768, 20, 2, 1}, {680, 510, 43, 3, 1}};
// Sizes of 1280 x 960 and 640 x 480 fall short of the exact half and quarter; the V4 table below
// has the exact 1296 x 972 and 648 x 486.
constexpr ResolutionEntry kResSanda[] = {{2592, 1944, 5, 1, 1}, {1280, 960, 18, 2, 1}, {640, 480, 60, 4, 1}};
constexpr ResolutionEntry kResSandaV4[] = {{2592, 1944, 7, 1, 1}, {1296, 972, 27, 2, 1}, {648, 486, 100, 4, 1}};
constexpr ResolutionEntry kResAgate[] = {{1360, 1024, 12, 1, 1}};
constexpr ResolutionEntry kResBeryl[] = {{2048, 1536, 6, 1, 1}, {640, 480, 41, 3, 1}};
constexpr ResolutionEntry kResCinnabar[] = {{2560, 1920, 5, 1, 1}, {1280, 960, 9, 2, 1}};
// The half-size mode is again listed with ratio 1:1.
constexpr ResolutionEntry kResDolomite[] = {{2048, 1536, 10, 1, 1}, {1024, 768, 20, 1, 1}};
constexpr ResolutionEntry kResEpidote[] = {{3072, 2048, 59, 1, 1}, {1536, 1024, 59, 2, 1}};
// Same sizes as the first Epidote, with a nominal rate of 60 in place of 59.
constexpr ResolutionEntry kResEpidoteV2[] = {{3072, 2048, 60, 1, 1}, {1536, 1024, 60, 2, 1}};
constexpr ResolutionEntry kResFeldspar[] = {{1280, 1024, 71, 1, 1}, {640, 512, 135, 2, 1}};
// Same sizes as the first Feldspar at nearly twice the rate, 134 against 71.
constexpr ResolutionEntry kResFeldsparV2[] = {{1280, 1024, 134, 1, 1}, {640, 512, 257, 2, 1}};
constexpr ResolutionEntry kResGalena[] = {{2048, 1536, 10, 1, 1}, {1920, 1080, 15, 1, 1}, {1600, 1200, 15, 1, 1}};
// Adds a fourth entry to the Galena list and raises the rates of the second and third from 15 to
// 20.
constexpr ResolutionEntry kResGalenaV2[] = {
    {2048, 1536, 10, 1, 1}, {1920, 1080, 20, 1, 1}, {1600, 1200, 20, 1, 1}, {1024, 768, 20, 1, 1}};
// The rate is 17 in every mode, so a smaller size brings no gain in speed here.
constexpr ResolutionEntry kResHematite[] = {
    {4496, 4496, 17, 1, 1}, {2240, 2240, 17, 2, 1}, {1120, 1120, 17, 4, 1}};

// Default colour matrices, row by row.
constexpr double kCmIslay[9] = {1.570252, -0.379806, -0.190446, -0.372453, 1.792895, -0.420442,
                                0.130588, -0.718955, 1.588367};
// Each row adds up to 1 within rounding, for example 1.237851 - 0.25444 + 0.016588 = 0.999999.
// Applied row by row, such a matrix leaves equal red, green and blue equal, so keep the sums when
// changing coefficients.
constexpr double kCmJura[9] = {1.237851, -0.25444, 0.016588, -0.284764, 1.440001, -0.155237,
                               0.109099, -0.611869, 1.50277};
// Shared by Tiree and TireeV2.
constexpr double kCmTiree[9] = {1.502132, -0.405212, -0.09692, -0.30404, 1.659722, -0.355681,
                                0.142064, -0.673373, 1.531308};
// Also the matrix of Epidote and EpidoteV2, so a change here reaches three classes.
constexpr double kCmColonsay[9] = {1.575507, -0.44845, -0.127056, -0.282863, 1.76596, -0.483097,
                                   0.107493, -0.632901, 1.525408};
constexpr double kCmWhimbrel[9] = {1.623962, -0.55733, -0.066632, -0.269737, 1.727136, -0.457399,
                                   0.125178, -0.725899, 1.600721};
constexpr double kCmKerrera[9] = {1.376664, -0.300068, -0.076595, -0.193335, 1.282028, -0.088693,
                                  0.068079, -0.578624, 1.510545};
// Used by Stroma, StromaV2, StromaV3 and Ulva.
constexpr double kCmStroma[9] = {1.267239, -0.312888, -0.028034, -0.093572, 1.189703, -0.1849,
                                 0.078343, -0.444512, 1.24067};
// Serves both Rona and Foula.
constexpr double kCmRona[9] = {1.47234, -0.482594, 0.010254, -0.233591, 1.405095, -0.171505,
                               0.189322, -0.81178, 1.622458};
constexpr double kCmFetlar[9] = {1.035416, -0.201492, 0.166076, -0.241309, 1.310634, -0.069325,
                                 -0.048737, -0.257595, 1.306332};
constexpr double kCmEigg[9] = {2.08355, -1.15422, 0.0706676, -0.373879, 1.91444, -0.540561,
                               -0.0656124, -0.981795, 2.04741};
constexpr double kCmEiggV4[9] = {1.666768, 0.013143, -0.679911, -0.448046, 2.009899, -0.561853,
                                 -0.346213, -0.252238, 1.598451};
constexpr double kCmCanna[9] = {2.068172, -0.947522, -0.121386, -0.326285, 1.577588, -0.213528,
                                0.022662, -0.813646, 1.760265};
constexpr double kCmRaasay[9] = {1.80786, -0.802389, -0.0054749, -0.491062, 1.71535, -0.224286,
                                 -0.1532, -1.11831, 2.27151};
constexpr double kCmLismore[9] = {1.464067, -0.603282, 0.139215, -0.285173, 1.233113, 0.05206,
                                  -0.059892, -0.868386, 1.928278};
constexpr double kCmSanda[9] = {1.605827, -0.486844, -0.118983, -0.286934, 1.391442, -0.104508,
                                -0.002111, -0.526306, 1.528417};
constexpr double kCmSandaV4[9] = {1.921999, -0.668022, -0.253977, -0.37377, 1.725966, -0.352196,
                                  0.06825, -1.004341, 1.936091};
constexpr double kCmAgate[9] = {1.61359, -0.576641, -0.0369465, -0.246383, 1.64853, -0.402151,
                                0.0333748, -0.752198, 1.71882};
constexpr double kCmBeryl[9] = {1.34701, -0.322637, -0.031562, -0.103847, 1.356682, -0.277828,
                                0.087038, -0.516015, 1.340615};
constexpr double kCmCinnabar[9] = {1.65185, -0.591291, -0.0605603, -0.194473, 1.6106, -0.416127,
                                   -0.00247032, -0.797703, 1.80017};
// Also used by both Galena classes.
constexpr double kCmDolomite[9] = {1.421647, -0.441686, 0.020039, -0.261778, 1.460618, -0.19884,
                                   0.153489, -0.689408, 1.535918};
constexpr double kCmHematite[9] = {1.487655, -0.237005, -0.250651, -0.401775, 1.747072, -0.345297,
                                   0.137823, -0.648191, 1.510368};

// class code, resolutions, pixel size (um), still count, speed max, default
// speed, gain min, max, default (percent), white-balance gains, colour matrix,
// further defaults.
constexpr ModelClass kIslay {"Islay", kResIslay, countOf(kResIslay), 3.75f, 2, 2, 1, 100, 5000, 100, {452, 256, 466}, kCmIslay, kPlain};
constexpr ModelClass kJura {"Jura", kResJura, countOf(kResJura), 3.45f, 2, 2, 2, 100, 5000, 100, {456, 256, 493}, kCmJura, kPlain};
constexpr ModelClass kTiree {"Tiree", kResTiree, countOf(kResTiree), 3.45f, 2, 2, 2, 100, 5000, 100, {448, 256, 493}, kCmTiree, kPlain};
constexpr ModelClass kTireeV2 {"TireeV2", kResTireeV2, countOf(kResTireeV2), 3.45f, 2, 2, 2, 100, 5000, 100, {448, 256, 493}, kCmTiree, kPlain};
constexpr ModelClass kColonsay {"Colonsay", kResColonsay, countOf(kResColonsay), 2.4f, 2, 2, 2, 100, 5000, 100, {516, 256, 418}, kCmColonsay, kPlain};
// The only class with three speed steps above zero that starts below the top one.
constexpr ModelClass kWhimbrel {"Whimbrel", kResWhimbrel, countOf(kResWhimbrel), 1.85f, 2, 3, 2, 100, 5000, 100, {520, 256, 413}, kCmWhimbrel, kPlain};
constexpr ModelClass kKerrera {"Kerrera", kResKerrera, countOf(kResKerrera), 2.4f, 3, 2, 2, 100, 5000, 100, {502, 256, 436}, kCmKerrera, kPlain};
// Null matrix and zero gains go together: registerRow then sets hasCurve to 0 and leaves the
// matrix zeroed. The rows of such classes carry MF_MONO.
constexpr ModelClass kStromaMono {"StromaMono", kResStroma, countOf(kResStroma), 6.45f, 0, 1, 1, 100, 500, 100, {0, 0, 0}, nullptr, kPlain};
constexpr ModelClass kStromaMonoV2 {"StromaMonoV2", kResStroma, countOf(kResStroma), 6.45f, 0, 1, 1, 100, 500, 100, {0, 0, 0}, nullptr, kPlain};
constexpr ModelClass kStroma {"Stroma", kResStroma, countOf(kResStroma), 6.45f, 0, 1, 1, 100, 500, 100, {317, 256, 384}, kCmStroma, kPlain};
constexpr ModelClass kStromaV2 {"StromaV2", kResStroma, countOf(kResStroma), 6.45f, 0, 1, 1, 100, 500, 100, {317, 256, 384}, kCmStroma, kPlain};
// Differs from StromaV2 in its speed, 3 instead of 1, and its row adds the 12-bit and software
// trigger bits.
constexpr ModelClass kStromaV3 {"StromaV3", kResStroma, countOf(kResStroma), 6.45f, 0, 3, 3, 100, 500, 100, {317, 256, 384}, kCmStroma, kPlain};
constexpr ModelClass kRonaMono {"RonaMono", kResRona, countOf(kResRona), 4.54f, 0, 1, 1, 100, 4700, 100, {0, 0, 0}, nullptr, kCooledFan4Io4Deepest};
constexpr ModelClass kRona {"Rona", kResRona, countOf(kResRona), 4.54f, 0, 1, 1, 100, 4700, 100, {379, 256, 408}, kCmRona, kCooledFan4Io4Deepest};
// The row carries MF_TEC, but the plain defaults leave the cooler off at the start; Fetlar is set
// up the same way.
constexpr ModelClass kUlva {"Ulva", kResStroma, countOf(kResStroma), 6.45f, 0, 1, 1, 100, 500, 100, {317, 256, 384}, kCmStroma, kPlain};
constexpr ModelClass kFetlar {"Fetlar", kResFetlar, countOf(kResFetlar), 3.45f, 1, 1, 1, 100, 500, 100, {78, 50, 87}, kCmFetlar, kPlain};
// The Foula pair reuses the Rona tables and gains, without the fan, lines and cooler defaults.
constexpr ModelClass kFoulaMono {"FoulaMono", kResRona, countOf(kResRona), 4.54f, 0, 1, 1, 100, 4700, 100, {0, 0, 0}, nullptr, kDeepest};
constexpr ModelClass kFoula {"Foula", kResRona, countOf(kResRona), 4.54f, 0, 1, 1, 100, 4700, 100, {379, 256, 408}, kCmRona, kDeepest};
constexpr ModelClass kEigg {"Eigg", kResEigg, countOf(kResEigg), 1.67f, 3, 3, 3, 100, 300, 100, {256, 256, 256}, kCmEigg, kSkip};
constexpr ModelClass kEiggV4 {"EiggV4", kResEiggV4, countOf(kResEiggV4), 1.55f, 3, 2, 2, 100, 5000, 100, {508, 256, 409}, kCmEiggV4, kPlain};
constexpr ModelClass kCanna {"Canna", kResCanna, countOf(kResCanna), 1.4f, 3, 3, 3, 100, 300, 100, {256, 256, 256}, kCmCanna, kSkip};
// Starts at entry 1, 800 x 600, while sensorWidth and sensorHeight still come from entry 0.
constexpr ModelClass kRaasay {"Raasay", kResRaasay, countOf(kResRaasay), 3.2f, 2, 5, 5, 100, 300, 100, {115, 100, 122}, kCmRaasay, kDefaultResolution1};
constexpr ModelClass kLismore {"Lismore", kResLismore, countOf(kResLismore), 3.2f, 3, 5, 5, 100, 500, 100, {115, 100, 122}, kCmLismore, kDefaultResolution1};
// Combines skip with entry 1, so the preset starts at 1280 x 960.
constexpr ModelClass kSanda {"Sanda", kResSanda, countOf(kResSanda), 2.2f, 3, 6, 6, 100, 300, 100, {334, 256, 353}, kCmSanda, kSkipDefaultResolution1};
constexpr ModelClass kSandaV4 {"SandaV4", kResSandaV4, countOf(kResSandaV4), 2.2f, 3, 2, 2, 100, 500, 100, {457, 256, 403}, kCmSandaV4, kSkip};
constexpr ModelClass kAgate {"Agate", kResAgate, countOf(kResAgate), 4.65f, 0, 1, 1, 100, 500, 100, {337, 221, 311}, kCmAgate, kPlain};
constexpr ModelClass kAgateV2 {"AgateV2", kResAgate, countOf(kResAgate), 4.65f, 0, 1, 1, 100, 500, 100, {337, 221, 311}, kCmAgate, kPlain};
constexpr ModelClass kBeryl {"Beryl", kResBeryl, countOf(kResBeryl), 3.45f, 1, 1, 1, 100, 500, 100, {368, 256, 371}, kCmBeryl, kPlain};
constexpr ModelClass kBerylV2 {"BerylV2", kResBeryl, countOf(kResBeryl), 3.45f, 1, 1, 1, 100, 500, 100, {368, 256, 371}, kCmBeryl, kPlain};
constexpr ModelClass kCinnabar {"Cinnabar", kResCinnabar, countOf(kResCinnabar), 3.4f, 1, 1, 1, 100, 500, 100, {379, 256, 343}, kCmCinnabar, kPlain};
constexpr ModelClass kCinnabarV2 {"CinnabarV2", kResCinnabar, countOf(kResCinnabar), 3.4f, 1, 1, 1, 100, 500, 100, {379, 256, 343}, kCmCinnabar, kPlain};
constexpr ModelClass kDolomite {"Dolomite", kResDolomite, countOf(kResDolomite), 2.5f, 2, 2, 2, 100, 5000, 100, {466, 256, 448}, kCmDolomite, kPlain};
// Takes its pixel size, gains and matrix from the same values as Colonsay, but has its own rates.
constexpr ModelClass kEpidote {"Epidote", kResEpidote, countOf(kResEpidote), 2.4f, 2, 2, 2, 100, 5000, 100, {516, 256, 418}, kCmColonsay, kPlain};
constexpr ModelClass kEpidoteV2 {"EpidoteV2", kResEpidoteV2, countOf(kResEpidoteV2), 2.4f, 2, 9, 9, 100, 5000, 100, {516, 256, 418}, kCmColonsay, kPlain};
constexpr ModelClass kFeldspar {"Feldspar", kResFeldspar, countOf(kResFeldspar), 5.0f, 0, 2, 2, 100, 1500, 100, {0, 0, 0}, nullptr, kCooledFan1Target50};
// Beyond the faster table and speed 9, it gains four lines, matching the external trigger bit in
// its rows.
constexpr ModelClass kFeldsparV2 {"FeldsparV2", kResFeldsparV2, countOf(kResFeldsparV2), 5.0f, 0, 9, 9, 100, 1500, 100, {0, 0, 0}, nullptr, kCooledFan1Io4Target50};
constexpr ModelClass kGalena {"Galena", kResGalena, countOf(kResGalena), 2.5f, 3, 2, 2, 100, 5000, 100, {466, 256, 448}, kCmDolomite, kPlain};
constexpr ModelClass kGalenaV2 {"GalenaV2", kResGalenaV2, countOf(kResGalenaV2), 2.5f, 4, 2, 2, 100, 5000, 100, {466, 256, 448}, kCmDolomite, kPlain};
constexpr ModelClass kHematite {"Hematite", kResHematite, countOf(kResHematite), 2.74f, 3, 9, 9, 100, 5000, 100, {592, 256, 497}, kCmHematite, kIo4};
// Only the class code differs from Hematite; table, matrix and defaults are the same.
constexpr ModelClass kHematiteV4 {"HematiteV4", kResHematite, countOf(kResHematite), 2.74f, 3, 9, 9, 100, 5000, 100, {592, 256, 497}, kCmHematite, kIo4};

// Slot order.
constexpr ModelRow kModelRows[] = {
    {&kIslay, u"OC Islay 2.3MP", {0x3723}, 0x81002041, nullptr},
    {&kIslay, u"OC Islay 2.3MP(USB2.0)", {0x4723}, 0x81002101, nullptr},
    {&kJura, u"OC Jura 3.1MP", {0x1138}, 0x1081042449, nullptr},
    {&kJura, u"OC Jura 3.1MP(USB2.0)", {0x1139}, 0x1081042509, nullptr},
    {&kTiree, u"OC Tiree 5.0MP", {0x111C}, 0x1081042449, nullptr},
    {&kTiree, u"OC Tiree 5.0MP(USB2.0)", {0x111D}, 0x1081042509, nullptr},
    {&kTireeV2, u"OC TireeV2 5.0MP", {0x114C}, 0x1081042449, nullptr},
    {&kTireeV2, u"OC TireeV2 5.0MP(USB2.0)", {0x114D}, 0x1081042509, nullptr},
    {&kColonsay, u"OC Colonsay 6.3MP", {0x111A}, 0x81042049, nullptr},
    {&kColonsay, u"OC Colonsay 6.3MP(USB2.0)", {0x111B}, 0x81042109, nullptr},
    {&kWhimbrel, u"OC Whimbrel 12MP", {0x1134}, 0x81042041, nullptr},
    {&kWhimbrel, u"OC Whimbrel 12MP(USB2.0)", {0x1135}, 0x81042101, nullptr},
    {&kKerrera, u"OC Kerrera 20MP", {0x1122}, 0x81042041, nullptr},
    {&kKerrera, u"OC Kerrera 20MP(USB2.0)", {0x1123}, 0x81042101, nullptr},
    {&kStromaMono, u"OC StromaMono 1.4MP", {0x8142}, 0x80000012, nullptr},
    {&kStromaMonoV2, u"OC StromaMonoV2 1.4MP", {0x814F}, 0x80000012, nullptr},
    {&kStroma, u"OC Stroma 1.4MP", {0x8141}, 0x80000002, nullptr},
    {&kStromaV2, u"OC StromaV2 1.4MP", {0x814E}, 0x80000002, nullptr},
    {&kStromaV3, u"OC StromaV3 1.4MP", {0x814D}, 0x80082002, nullptr},
    {&kRonaMono, u"OC RonaMono 6.0MP", {0x1012}, 0x811B44D2, nullptr},
    {&kRonaMono, u"OC RonaMono 6.0MP(USB2.0)", {0x1026}, 0x811B4592, nullptr},
    {&kRona, u"OC Rona 6.0MP", {0x400A}, 0x811B44C2, nullptr},
    {&kRona, u"OC Rona 6.0MP(USB2.0)", {0x400B}, 0x811B4582, nullptr},
    {&kUlva, u"OC Ulva 1.4MP", {0x9141}, 0x80000082, nullptr},
    {&kFetlar, u"OC Fetlar 5.0MP", {0x9520}, 0x80000082, nullptr},
    {&kFoulaMono, u"OC FoulaMono 6.0MP", {0x1089}, 0x81084052, nullptr},
    {&kFoulaMono, u"OC FoulaMono 6.0MP(USB2.0)", {0x109D}, 0x81084112, nullptr},
    {&kFoula, u"OC Foula 6.0MP", {0x2106, 0x1088}, 0x81084042, nullptr},
    {&kFoula, u"OC Foula 6.0MP(USB2.0)", {0x2107, 0x109C}, 0x81084102, nullptr},
    {&kEigg, u"OC Eigg 10MP", {0x3010}, 0x81000061, nullptr},
    {&kEigg, u"OC Eigg 10MP(USB2.0)", {0x4010}, 0x81000121, nullptr},
    {&kEiggV4, u"OC EiggV4 10MP", {0x139B}, 0x81000049, nullptr},
    {&kEiggV4, u"OC EiggV4 10MP(USB2.0)", {0x139C}, 0x81000109, nullptr},
    {&kCanna, u"OC Canna 13MP", {0x3014, 0x3B14}, 0x81000061, nullptr},
    {&kCanna, u"OC Canna 13MP(USB2.0)", {0x4014, 0x4B14}, 0x81000121, nullptr},
    {&kRaasay, u"OC Raasay 2.0MP", {0x6201}, 0x80000001, nullptr},
    {&kLismore, u"OC Lismore 3.1MP", {0x6310}, 0x80000009, nullptr},
    {&kSanda, u"OC Sanda 5.0MP", {0x6510, 0x6512}, 0x80000029, nullptr},
    {&kSandaV4, u"OC SandaV4 5.0MP", {0x137B}, 0x81000029, nullptr},
    {&kAgate, u"OC Agate 1.4MP", {0x8146}, 0x80000002, nullptr},
    {&kAgateV2, u"OC AgateV2 1.4MP", {0x8148}, 0x80000002, nullptr},
    {&kBeryl, u"OC Beryl 3.1MP", {0x8311}, 0x80000004, nullptr},
    {&kBerylV2, u"OC BerylV2 3.1MP", {0x8316}, 0x80000004, nullptr},
    {&kCinnabar, u"OC Cinnabar 4.9MP", {0x8500}, 0x80000004, nullptr},
    {&kCinnabarV2, u"OC CinnabarV2 4.9MP", {0x8506}, 0x80000004, nullptr},
    {&kDolomite, u"OC Dolomite 3.1MP", {0x1345}, 0x81000009, nullptr},
    {&kEpidote, u"OC Epidote 6.3MP", {0x1217}, 0x83041049, nullptr},
    {&kEpidote, u"OC Epidote 6.3MP(USB2.0)", {0x1218}, 0x83041109, nullptr},
    {&kEpidoteV2, u"OC EpidoteV2 6.3MP", {0x134B}, 0x4083041049, nullptr},
    {&kEpidoteV2, u"OC EpidoteV2 6.3MP(USB2.0)", {0x134C}, 0x4083041109, nullptr},
    {&kFeldspar, u"OC Feldspar 1.3MP", {0x1332}, 0x10832B24D9, nullptr},
    {&kFeldspar, u"OC Feldspar 1.3MP(USB2.0)", {0x1333}, 0x10832B2599, nullptr},
    {&kFeldsparV2, u"OC FeldsparV2 1.3MP", {0x138A}, 0x50831B24D9, nullptr},
    {&kFeldsparV2, u"OC FeldsparV2 1.3MP(USB2.0)", {0x138B}, 0x50831B2599, nullptr},
    {&kGalena, u"OC Galena 3.1MP", {0x1107}, 0x80000009, nullptr},
    {&kGalenaV2, u"OC GalenaV2 3.1MP", {0x1381}, 0x81000009, nullptr},
    {&kHematite, u"OC Hematite 20MP", {0x1353}, 0x450831C2449, nullptr},
    {&kHematite, u"OC Hematite 20MP(USB2.0)", {0x1354}, 0x450831C2509, nullptr},
    {&kHematiteV4, u"OC HematiteV4 20MP", {0x1493}, 0x450831C2449, nullptr},
    {&kHematiteV4, u"OC HematiteV4 20MP(USB2.0)", {0x1494}, 0x450831C2509, nullptr},
};
// Slot order is row order, so inserting or removing a row moves the slots behind it; this check
// makes a changed count a deliberate act. With 60 rows the registry can't run full at load, and
// the first appended record takes slot 60.
static_assert(sizeof(kModelRows) / sizeof(kModelRows[0]) == 60);
