#pragma once
// The chains of RealNum operations that decide classes near their boundaries, step by step, each
// value as its exact bits. The tests of the exposure model check the program and the model
// followed literally against them; the exact reference of the number type recomputes every step
// from the exact value of the step before.

namespace leemap::testing::chains {

/// The tangent of an inflection angle: radians = (angle x pi) / 180, multiplied first, then its
/// cosine, its sine, and sine / cosine.
struct TangentChain {
  const char* angle;  // as typed
  double degrees, product, radians, cosine, sine, tangent;
};
inline constexpr TangentChain TangentChains[] = {
    {"0.1", 0x1.999999999ap-4, 0x1.41b2f769cep-2, 0x1.c987103b74p-10, 0x1.ffffcce4c8p-1, 0x1.c98701025cp-10, 0x1.c9872eada6p-10},
    {"6", 0x1.8p+2, 0x1.2d97c7f332p+4, 0x1.acee9f37bep-4, 0x1.fd31f94f86p-1, 0x1.ac2609b3c4p-4, 0x1.ae81c7523p-4},
    {"10", 0x1.4p+3, 0x1.f6a7a29552p+4, 0x1.657184ae74p-3, 0x1.f838b8c812p-1, 0x1.63a1a7e0b6p-3, 0x1.691e1ebc5cp-3},
    {"12.5", 0x1.9p+3, 0x1.3a28c59d54p+5, 0x1.becde5da12p-3, 0x1.f3dd11fb98p-1, 0x1.bb44b13b62p-3, 0x1.c607d9edfep-3},
    {"45", 0x1.68p+5, 0x1.1abe4b73fep+7, 0x1.921fb54442p-1, 0x1.6a09e667f4p-1, 0x1.6a09e667f4p-1, 0x1p+0},
    {"89", 0x1.64p+6, 0x1.179a0c0976p+8, 0x1.8da7e39baep+0, 0x1.1df0b2b8a8p-6, 0x1.ffec097f5ap-1, 0x1.ca51d76738p+5},
};

/// A wind direction in processing order, and the slope of its lines: the angle from the rows
/// (mapped - 270, row-direction sweep) or from the columns (360 - mapped, column-direction sweep)
/// in radians as above, the cosine, the sine and their quotient. The sweep is the one for square
/// cells, whose threshold is 315.
struct DirectionChain {
  const char* direction;  // as typed
  double degrees;
  bool rowsTopDown, columnsLeftToRight;
  double mapped;
  bool byRows;
  double angle, product, radians, cosine, sine, slope;
};
inline constexpr DirectionChain DirectionChains[] = {
    {"0", 0.0, true, false, 0x1.68p+8, false, 0.0, 0.0, 0.0, 0x1p+0, 0.0, 0.0},
    {"22.5", 0x1.68p+4, true, false, 0x1.518p+8, false, 0x1.68p+4, 0x1.1abe4b73fep+6, 0x1.921fb54442p-2, 0x1.d906bcf328p-1, 0x1.87de2a6aeap-2, 0x1.a827999fdp-2},
    {"45", 0x1.68p+5, true, false, 0x1.3bp+8, false, 0x1.68p+5, 0x1.1abe4b73fep+7, 0x1.921fb54442p-1, 0x1.6a09e667f4p-1, 0x1.6a09e667f4p-1, 0x1p+0},
    {"60", 0x1.ep+5, true, false, 0x1.2cp+8, true, 0x1.ep+4, 0x1.78fdb9effep+6, 0x1.0c152382d6p-1, 0x1.bb67ae8586p-1, 0x1.fffffffffep-2, 0x1.279a745902p-1},
    {"89.9", 0x1.679999999ap+6, true, false, 0x1.0e1999999ap+8, true, 0x1.999999ap-4, 0x1.41b2f76ed6p-2, 0x1.c98710429cp-10, 0x1.ffffcce4c8p-1, 0x1.c987010984p-10, 0x1.c9872eb4cep-10},
    {"90.1", 0x1.6866666666p+6, false, false, 0x1.0e1999999ap+8, true, 0x1.999999ap-4, 0x1.41b2f76ed6p-2, 0x1.c98710429cp-10, 0x1.ffffcce4c8p-1, 0x1.c987010984p-10, 0x1.c9872eb4cep-10},
    {"135", 0x1.0ep+7, false, false, 0x1.3bp+8, false, 0x1.68p+5, 0x1.1abe4b73fep+7, 0x1.921fb54442p-1, 0x1.6a09e667f4p-1, 0x1.6a09e667f4p-1, 0x1p+0},
    {"172.3", 0x1.589999999ap+7, false, false, 0x1.604ccccccep+8, false, 0x1.eccccccc8p+2, 0x1.830b51ab1p+4, 0x1.133b3fc39ap-3, 0x1.fb62266354p-1, 0x1.12675963bcp-3, 0x1.14e684cd7ep-3},
    {"200", 0x1.9p+7, false, true, 0x1.54p+8, false, 0x1.4p+4, 0x1.f6a7a29552p+5, 0x1.657184ae74p-2, 0x1.e11f642522p-1, 0x1.5e3a8748ap-2, 0x1.74b49cf39p-2},
    {"247.5", 0x1.efp+7, false, true, 0x1.248p+8, true, 0x1.68p+4, 0x1.1abe4b73fep+6, 0x1.921fb54442p-2, 0x1.d906bcf328p-1, 0x1.87de2a6aeap-2, 0x1.a827999fdp-2},
    {"269.5", 0x1.0d8p+8, false, true, 0x1.0e8p+8, true, 0x1p-1, 0x1.921fb54442p+0, 0x1.1df46a252ap-7, 0x1.fffb02599cp-1, 0x1.1df37c4954p-7, 0x1.1df645e1p-7},
    {"300", 0x1.2cp+8, true, true, 0x1.2cp+8, true, 0x1.ep+4, 0x1.78fdb9effep+6, 0x1.0c152382d6p-1, 0x1.bb67ae8586p-1, 0x1.fffffffffep-2, 0x1.279a745902p-1},
    {"337.5", 0x1.518p+8, true, true, 0x1.518p+8, false, 0x1.68p+4, 0x1.1abe4b73fep+6, 0x1.921fb54442p-2, 0x1.d906bcf328p-1, 0x1.87de2a6aeap-2, 0x1.a827999fdp-2},
    {"360", 0x1.68p+8, true, true, 0x1.68p+8, false, 0.0, 0.0, 0.0, 0x1p+0, 0.0, 0.0},
};

/// The direction of the cell diagonal: 360 - (arctangent(width / height) x 180) / pi.
struct ThresholdChain {
  const char* cellWidth;  // as the documentation gives them
  const char* cellHeight;
  double width, height, quotient, arcTangent, product, diagonal, threshold;
};
inline constexpr ThresholdChain ThresholdChains[] = {
    {"30", "30", 0x1.ep+4, 0x1.ep+4, 0x1p+0, 0x1.921fb54442p-1, 0x1.1abe4b73fep+7, 0x1.68p+5, 0x1.3bp+8},
    {"20", "10", 0x1.4p+4, 0x1.4p+3, 0x1p+1, 0x1.1b6e192ebcp+0, 0x1.8e92d369b8p+7, 0x1.fb7ac672dp+5, 0x1.2890a731a6p+8},
    {"10", "20", 0x1.4p+3, 0x1.4p+4, 0x1p-1, 0x1.dac670561cp-2, 0x1.4dd386fc8cp+6, 0x1.a90a731a64p+4, 0x1.4d6f58ce5ap+8},
    {"30", "40", 0x1.ep+4, 0x1.4p+5, 0x1.8p-1, 0x1.4978fa326ap-1, 0x1.cf521fd6e6p+6, 0x1.26f58ce5ap+5, 0x1.43214e634cp+8},
    {"89.9940673", "89.9940673", 0x1.67f9ecc73ep+6, 0x1.67f9ecc73ep+6, 0x1p+0, 0x1.921fb54442p-1, 0x1.1abe4b73fep+7, 0x1.68p+5, 0x1.3bp+8},
    {"0", "5", 0.0, 0x1.4p+2, 0.0, 0.0, 0.0, 0.0, 0x1.68p+8},
};

/// Degree cells of 0.001 x 0.001 from latitude 40 to 44 on the ground: the mid-latitude
/// (maxY - minY) / 2 + minY, the cosine of (mid-latitude x pi) / 180, the width
/// (width x factor) x cosine and the height height x factor, then their threshold.
inline constexpr const char* GroundCellSize = "0.001";
inline constexpr const char* GroundMinY = "40";
inline constexpr const char* GroundMaxY = "44";
struct GroundChain {
  const char* valueUnits;  // M: 111195 per degree, FT: 364812
  double extent, half, midLatitude, product, radians, cosine, widthTimesFactor, width, height;
  double quotient, arcTangent, threshold;
};
inline constexpr GroundChain GroundChains[] = {
    {"M", 0x1p+2, 0x1p+1, 0x1.5p+5, 0x1.07e4cef4ccp+7, 0x1.7750cb50c8p-1, 0x1.7c7d7a833cp-1, 0x1.bcc7ae147ap+6, 0x1.4a893460c8p+6, 0x1.bcc7ae147ap+6, 0x1.7c7d7a833cp-1, 0x1.4738076532p-1, 0x1.4361debe48p+8},
    {"FT", 0x1p+2, 0x1p+1, 0x1.5p+5, 0x1.07e4cef4ccp+7, 0x1.7750cb50c8p-1, 0x1.7c7d7a833cp-1, 0x1.6ccfdf3b64p+8, 0x1.0f1bafb91ep+8, 0x1.6ccfdf3b64p+8, 0x1.7c7d7a833cp-1, 0x1.4738076532p-1, 0x1.4361debe48p+8},
};

/// The line offset of entry n nearest a half among the first 3000: Round((((n - 1) x slope) x along)
/// / across), along and across the width and height for the row-direction sweep and the other way
/// round for the column-direction sweep.
struct OffsetChain {
  const char* mapped;
  const char* cellWidth;
  const char* cellHeight;
  bool byRows;
  double angle, slope;
  int n;
  double steps, scaled, offset;
  int rounded;
};
inline constexpr OffsetChain OffsetChains[] = {
    {"300", "30", "30", true, 0x1.ep+4, 0x1.279a745902p-1, 2522, 0x1.6be000781p+10, 0x1.552200709p+15, 0x1.6be0007812p+10, 1456},  // 1455.5000286269933
    {"290", "20", "10", true, 0x1.4p+4, 0x1.74b49cf39p-2, 69, 0x1.8bffe6c2cap+4, 0x1.eeffe0737cp+8, 0x1.8bffe6c2cap+5, 49},  // 49.499951860227156
    {"272.5", "30", "30", true, 0x1.4p+1, 0x1.65aba23cf2p-5, 2738, 0x1.de000031b2p+6, 0x1.c020002e96p+11, 0x1.de000031b2p+6, 120},  // 119.50000074051786
    {"340", "30", "30", false, 0x1.4p+4, 0x1.74b49cf39p-2, 137, 0x1.8bffe6c2cap+5, 0x1.733fe8569ep+10, 0x1.8bffe6c2cap+5, 49},  // 49.499951860227156
    {"320", "20", "10", false, 0x1.4p+5, 0x1.ad9e7783fcp-1, 2400, 0x1.f740003fbap+10, 0x1.3a880027d4p+14, 0x1.f740003fbap+9, 1007},  // 1006.5000075967982
    {"315", "30", "30", false, 0x1.68p+5, 0x1p+0, 2, 0x1p+0, 0x1.ep+4, 0x1p+0, 1},  // 1
    {"359.9", "89.9940673", "89.9940673", false, 0x1.999999ap-4, 0x1.c9872eb4cep-10, 2579, 0x1.1ff735458cp+2, 0x1.94eccd7f5cp+8, 0x1.1ff735458cp+2, 4},  // 4.4994633845490171
};

/// A drop over the steps between a cell and its obstacle, u = columns x width, v = rows x height,
/// sqrt(u x u + v x v) x tangent, the surface obstacle - drop, and the highest whole elevation
/// strictly below it: the highest Protected cell.
struct DropChain {
  const char* cellWidth;
  const char* cellHeight;
  const char* angle;  // the inflection angle of the tangent, or empty for the tangent given
  double tangent;
  int columnSteps, rowSteps;
  double u, v, uu, vv, sum, distance, drop;
  int obstacle;
  double surface;
  int highestProtected;
};
inline constexpr DropChain DropChains[] = {
    {"572.957213354", "572.957213354", "0.1", 0x1.c9872eada6p-10, 1, 0, 0x1.1e7a85f79ap+9, 0.0, 0x1.4095fdf932p+18, 0.0, 0x1.4095fdf932p+18, 0x1.1e7a85f79ap+9, 0x1.fffffffffep-1, 1, 0x1p-40, 0},  // drop 0.99999999999909051
    {"30", "40", "", 0x1p-1, 1, 1, 0x1.ep+4, 0x1.4p+5, 0x1.c2p+9, 0x1.9p+10, 0x1.388p+11, 0x1.9p+5, 0x1.9p+4, 100, 0x1.2cp+6, 74},  // drop 25
    {"30", "30", "6", 0x1.ae81c7523p-4, 1, 4, 0x1.ep+4, 0x1.ep+6, 0x1.c2p+9, 0x1.c2p+13, 0x1.de2p+13, 0x1.eec5ce089ep+6, 0x1.a005897cf4p+3, 1000, 0x1.ed7fe9da0cp+9, 986},  // drop 13.000675910996506
    {"20", "10", "10", 0x1.691e1ebc5cp-3, 8, 55, 0x1.4p+7, 0x1.13p+9, 0x1.9p+14, 0x1.2769p+18, 0x1.4069p+18, 0x1.1e666af9fep+9, 0x1.94001f3dccp+6, -50, -0x1.2e000f9ee6p+7, -152},  // drop 101.00011917646043
    {"89.9940673", "89.9940673", "6", 0x1.ae81c7523p-4, 1, 4, 0x1.67f9ecc73ep+6, 0x1.67f9ecc73ep+8, 0x1.fa2eea1546p+12, 0x1.fa2eea1546p+16, 0x1.0ce8ec5b4ep+17, 0x1.730e17707cp+8, 0x1.37fee32feap+5, 88, 0x1.88011cd016p+5, 49},  // drop 38.999456762627233
    {"30", "30", "45", 0x1p+0, 52, 54, 0x1.86p+10, 0x1.95p+10, 0x1.2912p+21, 0x1.405c8p+21, 0x1.34b74p+22, 0x1.191ffe2dc2p+11, 0x1.191ffe2dc2p+11, 32767, 0x1.dcd8003a48p+14, 30518},  // drop 2248.9997776784003
};

}  // namespace leemap::testing::chains
