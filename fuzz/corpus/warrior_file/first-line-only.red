;Kestrune Warrior
