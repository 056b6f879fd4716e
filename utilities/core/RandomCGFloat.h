#pragma once
// Random numbers for drawing code.

class RandomCGFloat {
public:
    static double randomSign();                          // 1.0 or -1.0 with equal chance
    static double random();                              // uniformly in [0, 1]
    static double randomWithMin(double min, double max); // min + random() × (max − min)
};

class RandomInt {};
class RandomDouble {};
class RandomFloat {};
