"""Parameter lists: decimal ranges, comma lists and their refusals."""

import argparse
import unittest

import support
from nbldpc_sweep import channels, params
from nbldpc_sweep.errors import UserError


class ParseListTest(unittest.TestCase):
    def test_lists(self):
        cases = [
            ("0.1:0.3:0.1", ["0.1", "0.2", "0.3"]),
            ("0:1:0.25", ["0", "0.25", "0.5", "0.75", "1"]),
            ("-2:-1:0.5", ["-2", "-1.5", "-1"]),
            ("-0.5:0.5:0.5", ["-0.5", "0", "0.5"]),
            ("1:2:0.3", ["1", "1.3", "1.6", "1.9"]),       # B not on the grid
            ("5:5:1", ["5"]),
            ("0.010:0.030:0.010", ["0.01", "0.02", "0.03"]),
            ("1e1:12:1", ["10", "11", "12"]),
            ("3,1,2", ["1", "2", "3"]),
            (" 0.5 , 7.25", ["0.5", "7.25"]),
            ("6", ["6"]),
            ("-0,1", ["0", "1"]),
            ("0.1:0.7:0.1", ["0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7"]),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual([params.canonical(v) for v in params.parse_list(text)], expected)

    def test_refusals(self):
        cases = [
            ("", "empty"),
            ("1:2", "A:B:STEP"),
            ("1:2:3:4", "A:B:STEP"),
            ("1:2:0", "positive"),
            ("1:2:-1", "positive"),
            ("2:1:0.5", "below the start"),
            ("a:2:1", "not a number"),
            ("1,,2", "not a number"),
            ("nan", "finite"),
            ("inf:5:1", "finite"),
            ("1,1.0", "twice"),
            ("0:1:0.00001", "more than"),
        ]
        for text, fragment in cases:
            with self.subTest(text=text):
                with self.assertRaises(UserError) as caught:
                    params.parse_list(text)
                self.assertIn(fragment, str(caught.exception))

    def test_bracket(self):
        low, high = params.parse_bracket("-1.5:2")
        self.assertEqual((params.canonical(low), params.canonical(high)), ("-1.5", "2"))
        for text in ("1", "2:1", "1:1", "1:x", "1:2:3"):
            with self.subTest(text=text), self.assertRaises(UserError):
                params.parse_bracket(text)

    def test_a_probability_stays_in_zero_to_one(self):
        # A parameter without a unit is a probability; one in dB is not bounded.
        bsc, gaussian = channels.Channel(support.BSC), channels.Channel(support.GAUSSIAN)
        bsc.check_values(params.parse_list("0,0.5,1"))
        for text in ("-0.1", "1.01"):
            with self.subTest(text=text), self.assertRaises(UserError) as caught:
                bsc.check_values(params.parse_list(text))
            self.assertIn("is outside [0, 1]", str(caught.exception))
        gaussian.check_values(params.parse_list("-5,40"))


class NegativeValuesTest(unittest.TestCase):
    def test_values_with_a_minus_sign_stay_values(self):
        from nbldpc_sweep import cli
        cases = [
            (["run", "c", "--snr", "-2:1:0.5"], ["run", "c", "--snr=-2:1:0.5"]),
            (["threshold", "c", "--snr", "-.5:3"], ["threshold", "c", "--snr=-.5:3"]),
            (["run", "c", "--snr", "1", "--runs", "-3"], ["run", "c", "--snr", "1", "--runs", "-3"]),
            (["run", "c", "--snr", "--runs"], ["run", "c", "--snr", "--runs"]),
            (["run", "c", "--p", "0.1"], ["run", "c", "--p", "0.1"]),
        ]
        for argv, expected in cases:
            with self.subTest(argv=argv):
                self.assertEqual(cli.join_negative_values(argv, ("--snr", "--p")), expected)


class SharedParameterTest(unittest.TestCase):
    """Channels that share a parameter (p, ebn0): the first listed owns the
    option, and --channel picks any of the others."""

    HARD = dict(support.BSC, letter="H", name="hard binary image channel",
                limits=["shannon", "binary_input"])
    IMAGE = dict(support.GAUSSIAN, letter="I", name="binary image channel", parameter="ebn0",
                 label="Eb/N0", limits=["shannon", "binary_input"])
    CONSTELLATION = dict(IMAGE, letter="Q", name="constellation channel",
                         limits=["shannon", "constellation"])

    def choose(self, **given):
        table = channels.Table([support.GAUSSIAN, support.BSC, self.IMAGE, self.CONSTELLATION,
                                self.HARD])
        args = argparse.Namespace(snr=None, p=None, ebn0=None, channel=None)
        for name, value in given.items():
            setattr(args, name, value)
        return table.choose(args, ("threshold", "searches")).letter

    def test_channel_picks_among_the_channels_of_a_parameter(self):
        self.assertEqual(self.choose(p="0.01:0.1"), "B")
        self.assertEqual(self.choose(p="0.01:0.1", channel="H"), "H")
        self.assertEqual(self.choose(ebn0="1:3", channel="I"), "I")
        self.assertEqual(self.choose(ebn0="1:3", channel="Q"), "Q")
        with self.assertRaises(UserError):
            self.choose(p="0.01:0.1", channel="Q")


if __name__ == "__main__":
    unittest.main()
