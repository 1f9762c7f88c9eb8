;Kestrune Warrior
;name CbCb
;assert 1
mov.i  $ 123 , @-4   
spl.ab <-2   , > 1   
end
