#pragma once
// Tests of every topic share one screen: one popup menu can be open on it at
// a time, and there is one pointer. The helpers of tray_driver.h that open a
// menu, move the pointer or take a picture first take the screen's turn, a
// lock named for the whole Wine session, and keep it until the test ends.
//
// A test whose scenario runs against a clock before its first such call
// takes the turn at its start, so that the wait for it is not part of the
// scenario.
namespace vorna::test {

// Waits for the turn unless this test already has it. Records a failure of
// the test when another test kept the screen for longer than any test lasts,
// and goes on without the turn.
void takeScreenTurn();

}  // namespace vorna::test
