#pragma once

// Salts of the three-step update key chain, used in this order. The cameras' update service
// derives its key with the same three, so any change here makes every update fail with
// "Invalid user/password".
inline constexpr int updateSaltLength = 10;
inline constexpr const char *updateSalts[3] = {"q7Lm2Xv9Tk", "Rb4Nw8Zp1C", "h6Ys3Jd0Fe"};
