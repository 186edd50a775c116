/*
 * Plain data exchanged between the test and the scripted library: answers go in and call records
 * come out by value, through function pointers whose types match the library's exported tvScripted
 * functions.
 */
#pragma once

// Answers and call records of the scripted algorithm library.

struct ScriptedAnswer
{
    int result = 1;
    double value = 0; // 631, 632: doubleResults[0]
    double x = 0;     // 600
    double y = 0;
};

struct ScriptedCall
{
    int count = 0;
    int height = 0;
    int width = 0;
    int inChannels = 0;
    int inCount = 0;
    int outChannels = 0;
    int outCount = 0;
    int flag = 0;
    int paths = 0;
    int ints[4] = {};
    int completions = 0;
};

using ScriptedSetFn = void (*)(int id, ScriptedAnswer answer);
using ScriptedCallFn = ScriptedCall (*)(int id);
using ScriptedResetFn = void (*)();
